#pragma once
// The stored user password: "password.txt" holds a salted, iterated
// password hash (Argon2id in libsodium's self-describing string form), never
// the password. No file means no password. A file of one plain line was
// written by an earlier version: it is accepted once and replaced by a hash.
#include <string>

class tav_password_store {
public:
  // The record file; "password.txt" in the working directory by default.
  explicit tav_password_store(std::string path = "password.txt");

  bool has_password() const;
  // True without a record, or when `text` is the stored password.
  bool verify(const std::string& text) const;
  // Writes a fresh record (mode 0600, through a temporary file); false when
  // writing failed.
  bool store(const std::string& password) const;
  // Deletes the record: the lock opens.
  void remove() const;

  const std::string& path() const { return path_; }

private:
  std::string path_;
};
