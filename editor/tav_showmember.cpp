/*
 * Adapts documents to the show files' common interface, either through a pair of functions or by
 * forwarding to a file-saveable document, and keeps the table of installed members. The table
 * holds plain pointers, so an owner must remove its member before destroying it.
 */
#include <editor/tav_showmember.h>

#include <widgets/tav_filesaveable.h>

#include <utility>

tav_function_member::tav_function_member(std::string name, std::string extension, io_fn save, io_fn load)
    : name_(std::move(name)),
      extension_(std::move(extension)),
      save_(std::move(save)),
      load_(std::move(load)) {}

// An empty function counts as failure instead of throwing std::bad_function_call.
bool tav_function_member::save_member(const std::string& path) { return save_ && save_(path); }
bool tav_function_member::load_member(const std::string& path) { return load_ && load_(path); }

// Without a star the text comes back unchanged.
std::string wildcard_extension(const std::string& wildcard) {
  const size_t star = wildcard.find('*');
  return star == std::string::npos ? wildcard : wildcard.substr(star + 1);
}

tav_filesaveable_member::tav_filesaveable_member(std::string name, tav_filesaveable& document)
    : name_(std::move(name)), document_(document) {}

std::string tav_filesaveable_member::member_extension() const {
  return wildcard_extension(document_.wildcard());
}

bool tav_filesaveable_member::save_member(const std::string& path) { return document_.save_file(path); }
bool tav_filesaveable_member::load_member(const std::string& path) { return document_.load_file(path); }

void tav_show_documents::install(tav_show_slot slot, tav_show_member* member) {
  members_[static_cast<int>(slot)] = member;
}

// The comparison keeps an owner that leaves late from evicting the member that replaced its own.
void tav_show_documents::remove(tav_show_slot slot, const tav_show_member* member) {
  tav_show_member*& place = members_[static_cast<int>(slot)];
  if (place == member) place = nullptr;
}

std::vector<tav_show_member*> tav_show_documents::packing_order() const {
  std::vector<tav_show_member*> order;
  // Array order is the order of tav_show_slot, so reordering that enum changes the packing order.
  for (tav_show_member* member : members_)
    if (member) order.push_back(member);
  return order;
}

tav_show_documents& tav_show_documents::program() {
  static tav_show_documents documents;
  return documents;
}
