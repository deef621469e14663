#pragma once
// One document of a show as the packed show file and the show file see it:
// a name for reports, the file extension of its own format, and saving to
// or loading from a path. Each document kind plugs in through this, so the
// show files need to know nothing of sets, preload banks or mappings.
//
// load_member replaces the document's content from the file; a document
// that cannot read the file must report false and keep what it holds.
#include <array>
#include <functional>
#include <string>
#include <vector>

class tav_filesaveable;

class tav_show_member {
public:
  virtual ~tav_show_member() = default;
  virtual std::string member_name() const = 0;
  // The extension with its dot (".tvs").
  virtual std::string member_extension() const = 0;
  virtual bool save_member(const std::string& path) = 0;
  virtual bool load_member(const std::string& path) = 0;
};

// A member made of two functions, for documents whose show-file behaviour
// differs from their own menu commands (the set replaces its patches here).
class tav_function_member : public tav_show_member {
public:
  using io_fn = std::function<bool(const std::string& path)>;
  tav_function_member(std::string name, std::string extension, io_fn save, io_fn load);
  std::string member_name() const override { return name_; }
  std::string member_extension() const override { return extension_; }
  bool save_member(const std::string& path) override;
  bool load_member(const std::string& path) override;

private:
  std::string name_;
  std::string extension_;
  io_fn save_;
  io_fn load_;
};

// A document of the file-saveable base: its own save and load operations,
// the extension taken from its wildcard. The document's current file is
// left alone, so its own "Save" never points at a temporary file.
class tav_filesaveable_member : public tav_show_member {
public:
  tav_filesaveable_member(std::string name, tav_filesaveable& document);
  std::string member_name() const override { return name_; }
  std::string member_extension() const override;
  bool save_member(const std::string& path) override;
  bool load_member(const std::string& path) override;

private:
  std::string name_;
  tav_filesaveable& document_;
};

// The text of a wildcard after its first '*' ("*.tvs" -> ".tvs").
std::string wildcard_extension(const std::string& wildcard);

// The show's documents by place. A place is empty until the subsystem that
// owns the document installs it; empty places are left out of a show.
enum class tav_show_slot : int {
  set = 0,
  preload,
  playlist,
  keystone,
  dmx,
  midi,
  keyboard,
  timer,
  tuio,
};
constexpr int tav_show_slot_count = 9;

class tav_show_documents {
public:
  // Not owned; null empties the place.
  void install(tav_show_slot slot, tav_show_member* member);
  // Empties the place only when it still holds this member.
  void remove(tav_show_slot slot, const tav_show_member* member);
  tav_show_member* member(tav_show_slot slot) const { return members_[static_cast<int>(slot)]; }
  // The installed members in packing order: set, preload bank, playlist,
  // keystone, then the DMX, MIDI, keyboard, timer and TUIO mappings.
  std::vector<tav_show_member*> packing_order() const;

  // The program's one set of documents.
  static tav_show_documents& program();

private:
  std::array<tav_show_member*, tav_show_slot_count> members_{};
};
