/*
 * Keeps one password record in a file and checks text against it. store hashes the password and
 * replaces the file; verify reads the file and checks the hash, or compares a plain line and then
 * calls store to turn it into a hash. Only the path is held in memory, so a record changed on disk
 * counts from the next call.
 */
#include <app/program/tav_password_store.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <platform/tav_atomic_file.h>

namespace {

constexpr off_t max_record_file_bytes = 4096;

bool sodium_ready() {
  // sodium_init returns 1 when the library is already initialised and a negative value on failure.
  // The static keeps the first result, so a failure is not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool is_hash_record(const std::string& text) {
  // STRBYTES counts the terminating zero, so a valid record is strictly shorter.
  return text.rfind(crypto_pwhash_STRPREFIX, 0) == 0 && text.size() < crypto_pwhash_STRBYTES;
}

// Drops line ends at the back only: "abc\r\n" becomes "abc". A newline further in stays, and
// verify uses it to refuse a plain text of several lines.
std::string trimmed_line(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

tav_password_store::tav_password_store(std::string path) : path_(std::move(path)) {}

bool tav_password_store::has_password() const {
  struct stat info;
  return ::stat(path_.c_str(), &info) == 0;
}

bool tav_password_store::verify(const std::string& text) const {
  if (!has_password()) return true;
  try {
    // A record is one short line; anything larger is not one, and is not
    // read into memory whole.
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 || info.st_size > max_record_file_bytes) return false;
    std::ifstream file(path_, std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    if (file.bad()) return false;
    const std::string contents = buffer.str();
    const std::string line = trimmed_line(contents);
    if (is_hash_record(line)) {
      if (!sodium_ready()) return false;
      return crypto_pwhash_str_verify(line.c_str(), text.c_str(), text.size()) == 0;
    }
    // A plain single line of an earlier version: accept it once and hash it.
    if (line.empty() || line.find('\n') != std::string::npos) return false;
    if (text != line) return false;
    store(text);
    return true;
  } catch (...) {
    // An exception while reading or hashing counts as a failed check and does not reach the
    // caller.
    return false;
  }
}

bool tav_password_store::store(const std::string& password) const {
  if (!sodium_ready()) return false;
  char record[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(record, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return false;
  return tav_write_file_atomically(path_, std::string(record) + "\n", 0600);
}

void tav_password_store::remove() const { std::remove(path_.c_str()); }
