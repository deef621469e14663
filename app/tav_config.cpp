#include <app/tav_config.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/tav_xmlhelpers.h>
#include <platform/tav_atomic_file.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_paths.h>

namespace {

const char* const config_file_name = "config.xml";
const char* const root_element_name = "TavoscopeConfiguration20";
const char* const section_root_name = "Configuration0";
const char* const array_count_name = "string_array_count";

// Hand-edited counts beyond this are taken as this: a typo must not make
// start-up allocate billions of strings.
constexpr long max_string_array_count = 1L << 16;

std::mutex& folder_override_lock() {
  static std::mutex lock;
  return lock;
}

std::string& folder_override() {
  static std::string* folder = new std::string();  // the start-up guard reads it at process exit
  return *folder;
}

std::mutex& damage_notice_lock() {
  static std::mutex lock;
  return lock;
}

std::string& damage_notice() {
  static std::string* notice = new std::string();  // read at start-up, kept to the end
  return *notice;
}

// Copies `from` to a new file `to`; false with errno EEXIST when `to` is
// there already.
bool copy_if_absent(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    close(in);
    errno = error;
    return false;
  }
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (write(out, buffer, static_cast<size_t>(got)) != got) {
      ok = false;
      break;
    }
  }
  ok = fsync(out) == 0 && ok;
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok) unlink(to.c_str());
  return ok;
}

std::string with_trailing_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The leading integer of the text as scanf "%d" reads it; false when the
// text does not begin with one.
bool parse_leading_int(const char* text, long* value) {
  int parsed = 0;
  if (!tav_c_locale::read_int(text, &parsed)) return false;
  *value = parsed;
  return true;
}

bool parse_leading_double(const char* text, double* value) {
  if (!text) return false;
  const char* end = nullptr;
  const double parsed = tav_c_locale::to_double(text, &end);
  if (end == text) return false;
  *value = parsed;
  return true;
}

struct key_pattern {
  regex_t regex{};
  bool compiled = false;
  key_pattern() { compiled = regcomp(&regex, "[^A-Za-z0-9]", REG_EXTENDED) == 0; }
  // Kept until the process ends: sanitize_key may run during static
  // destruction of other source files.
};

key_pattern& sanitize_pattern() {
  static key_pattern* pattern = new key_pattern();
  return *pattern;
}

}  // namespace

// ---------------------------------------------------------------- paths

namespace {

std::mutex& resource_cache_lock() {
  static std::mutex lock;
  return lock;
}

std::string& resource_cache() {
  static std::string* directory = new std::string();  // outlives every static destructor
  return *directory;
}

}  // namespace

std::string resource_path(const std::string& relative) {
  std::lock_guard<std::mutex> guard(resource_cache_lock());
  std::string& directory = resource_cache();
  if (directory.empty()) directory = tav_paths::resources_dir();
  return directory + "/" + relative;
}

std::string make_resource_path(std::string& path) {
  path = tav_paths::resources_dir() + "/" + path;
  return path;
}

void reset_resource_path_cache() {
  std::lock_guard<std::mutex> guard(resource_cache_lock());
  resource_cache().clear();
}

// ---------------------------------------------------------------- store

std::string tav_config::config_folder() {
  {
    std::lock_guard<std::mutex> guard(folder_override_lock());
    if (!folder_override().empty()) return folder_override();
  }
  return tav_paths::user_config_dir() + "/";
}

std::string tav_config::shipped_defaults_path() {
  return tav_paths::normalized(tav_paths::resources_dir() + "/config/" + config_file_name);
}

std::string tav_config::damaged_file_notice() {
  std::lock_guard<std::mutex> guard(damage_notice_lock());
  return damage_notice();
}

void tav_config::set_config_folder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(folder_override_lock());
  folder_override() = folder.empty() ? std::string() : with_trailing_slash(folder);
}

tav_config::tav_config() { load(config_folder(), true); }

tav_config::tav_config(const std::string& folder) { load(with_trailing_slash(folder), false); }

tav_config::~tav_config() = default;

void tav_config::load(const std::string& folder, bool shipped_defaults) {
  tav_region_guard guard(lock_);
  // Failure ignored: loading then reads nothing and the save reports it.
  // Missing parents (~/.config on a fresh account) are private, as the
  // XDG rules ask; the folder itself is as it always was.
  const std::string own_folder = tav_paths::normalized(folder);
  const size_t parent_end = own_folder.rfind('/');
  if (parent_end != std::string::npos && parent_end > 0)
    tav_paths::make_dirs(own_folder.substr(0, parent_end), 0700);
  mkdir(own_folder.c_str(), 0755);

  file_path_ = tav_paths::normalized(folder + config_file_name);
  struct stat st {};
  if (stat(file_path_.c_str(), &st) == 0) {
    // A malformed file is read as far as it parses; the rest would be lost
    // at the next save, so the file itself is kept aside first.
    if (!document_.LoadFile(file_path_.c_str()) && document_.ErrorId() != TiXmlBase::TIXML_ERROR_OPENING_FILE)
      keep_damaged_file(static_cast<int64_t>(st.st_mtime));
  } else if (shipped_defaults) {
    // A first start: the defaults that ship with the resources, saved to
    // the user's folder at the end of the run. A missing or malformed one
    // leaves the store empty and every getter writes its default.
    document_.LoadFile(shipped_defaults_path().c_str());
  }
  document_.ClearError();

  // Strings are UTF-8 throughout, so that is the encoding the file declares.
  TiXmlDeclaration declaration("1.0", "UTF-8", "no");
  TiXmlNode* first = document_.FirstChild();
  if (first && first->ToDeclaration())
    document_.ReplaceChild(first, declaration);
  else if (first)
    document_.InsertBeforeChild(first, declaration);
  else
    document_.InsertEndChild(declaration);

  TiXmlElement* root = document_.FirstChildElement(root_element_name);
  if (!root) root = static_cast<TiXmlElement*>(document_.LinkEndChild(new TiXmlElement(root_element_name)));
  section_root_ = child_element(root, section_root_name);
}

void tav_config::keep_damaged_file(int64_t modified_seconds) {
  char stamp[32] = "unknown";
  std::tm local{};
  const time_t modified = static_cast<time_t>(modified_seconds);
  if (localtime_r(&modified, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string kept = file_path_.substr(0, file_path_.size() - 4) + "-damaged-" + stamp + ".xml";
  const std::string problem =
      tav_c_locale::format("line %d: %s", document_.ErrorRow(), document_.ErrorDesc());
  // A second name for the same file, never over an existing one: a later
  // run (or a later store of this run) that finds it already kept says
  // nothing again.
  if (link(file_path_.c_str(), kept.c_str()) != 0) {
    if (errno == EEXIST) return;
    // A file system without hard links: a copy, never over an existing one.
    const int link_error = errno;
    if (!copy_if_absent(file_path_, kept)) {
      if (errno == EEXIST) return;
      std::fprintf(stderr, "tavoscope: %s is damaged (%s) and could not be kept aside: %s\n",
                   file_path_.c_str(), problem.c_str(), std::strerror(errno ? errno : link_error));
      return;
    }
  }
  const std::string notice = "The configuration " + file_path_ + " is damaged (" + problem +
                             "); it was read as far as it parses and the whole file was kept as " + kept;
  std::fprintf(stderr, "tavoscope: %s\n", notice.c_str());
  std::lock_guard<std::mutex> notice_guard(damage_notice_lock());
  damage_notice() = notice;
}

TiXmlElement* tav_config::child_element(TiXmlElement* parent, const std::string& name) {
  if (!parent) return nullptr;
  if (TiXmlElement* child = parent->FirstChildElement(name)) return child;
  return static_cast<TiXmlElement*>(parent->LinkEndChild(new TiXmlElement(name)));
}

TiXmlElement* tav_config::find_section(const std::string& section) {
  tav_region_guard guard(lock_);
  return find_section_locked(section);
}

TiXmlElement* tav_config::find_section_locked(const std::string& section) {
  TiXmlElement* element = section_root_;
  size_t start = 0;
  while (element && start <= section.size()) {
    size_t slash = section.find('/', start);
    if (slash == std::string::npos) slash = section.size();
    if (slash > start) element = child_element(element, section.substr(start, slash - start));
    start = slash + 1;
  }
  return element;
}

int tav_config::get_int(const std::string& section, const std::string& key, int default_value) {
  tav_region_guard guard(lock_);
  const std::string cache_key = section + key;
  const auto cached = int_cache_.find(cache_key);
  if (cached != int_cache_.end()) return static_cast<int>(cached->second);

  long value = -99999;
  if (TiXmlElement* element = find_section_locked(section)) {
    if (!parse_leading_int(element->Attribute(key.c_str()), &value)) {
      element->SetAttribute(key.c_str(), default_value);
      parse_leading_int(element->Attribute(key.c_str()), &value);
    }
  }
  int_cache_[cache_key] = value;
  return static_cast<int>(value);
}

bool tav_config::get_bool(const std::string& section, const std::string& key, bool default_value) {
  tav_region_guard guard(lock_);
  return get_int(section, key, default_value ? 1 : 0) > 0;
}

double tav_config::get_double(const std::string& section, const std::string& key, double default_value) {
  tav_region_guard guard(lock_);
  double value = -99999.0;
  if (TiXmlElement* element = find_section_locked(section)) {
    if (!parse_leading_double(element->Attribute(key.c_str()), &value)) {
      xml_set_double(element, key.c_str(), default_value);
      parse_leading_double(element->Attribute(key.c_str()), &value);
    }
  }
  return value;
}

std::string tav_config::get_string(const std::string& section, const std::string& key,
                                   const std::string& default_value) {
  tav_region_guard guard(lock_);
  TiXmlElement* element = find_section_locked(section);
  if (!element) return std::string();
  const char* text = element->Attribute(key.c_str());
  if (!text || !*text) {
    element->SetAttribute(key, default_value);
    text = element->Attribute(key.c_str());
  }
  return text ? std::string(text) : std::string();
}

void tav_config::set_int(const std::string& section, const std::string& key, int value) {
  tav_region_guard guard(lock_);
  int_cache_.clear();
  if (TiXmlElement* element = find_section_locked(section)) element->SetAttribute(key.c_str(), value);
  refresh_published_locked();
}

const std::atomic<int>& tav_config::published_int(const std::string& section, const std::string& key,
                                                  int default_value) {
  tav_region_guard guard(lock_);
  for (const t_published& entry : published_)
    if (entry.section == section && entry.key == key) return *entry.value;
  published_.push_back({section, key, default_value, std::make_unique<std::atomic<int>>(0)});
  published_.back().value->store(get_int(section, key, default_value));
  return *published_.back().value;
}

void tav_config::refresh_published_locked() {
  for (const t_published& entry : published_)
    entry.value->store(get_int(entry.section, entry.key, entry.default_value));
}

void tav_config::set_bool(const std::string& section, const std::string& key, bool value) {
  tav_region_guard guard(lock_);
  set_int(section, key, value ? 1 : 0);
}

void tav_config::set_double(const std::string& section, const std::string& key, double value) {
  tav_region_guard guard(lock_);
  xml_set_double(find_section_locked(section), key.c_str(), value);
}

void tav_config::set_string(const std::string& section, const std::string& key, const std::string& value) {
  tav_region_guard guard(lock_);
  if (TiXmlElement* element = find_section_locked(section)) element->SetAttribute(key, value);
}

std::vector<std::string> tav_config::get_string_array(const std::string& section, const std::string& name) {
  tav_region_guard guard(lock_);
  std::vector<std::string> strings;
  TiXmlElement* element = find_section_locked(section);
  const TiXmlElement* array = element ? element->FirstChildElement(name) : nullptr;
  if (!array) return strings;
  long count = 0;
  if (!parse_leading_int(array->Attribute(array_count_name), &count)) count = 0;
  if (count > max_string_array_count) count = max_string_array_count;
  for (long i = 0; i < count; ++i) {
    const char* item = array->Attribute(tav_c_locale::format("item_%ld", i).c_str());
    strings.emplace_back(item ? item : "");
  }
  return strings;
}

void tav_config::set_string_array(const std::string& section, const std::string& name,
                                  const std::vector<std::string>& strings) {
  tav_region_guard guard(lock_);
  TiXmlElement* element = find_section_locked(section);
  if (!element) return;
  if (TiXmlElement* old = element->FirstChildElement(name)) element->RemoveChild(old);
  TiXmlElement* array = new TiXmlElement(name);
  array->SetAttribute(array_count_name, static_cast<int>(strings.size()));
  for (size_t i = 0; i < strings.size(); ++i)
    array->SetAttribute(tav_c_locale::format("item_%zu", i), strings[i]);
  element->LinkEndChild(array);
}

void tav_config::remove_section(const std::string& section) {
  tav_region_guard guard(lock_);
  TiXmlElement* element = find_section_locked(section);
  if (!element || element == section_root_) return;
  if (TiXmlNode* parent = element->Parent()) parent->RemoveChild(element);
}

void tav_config::replace_children(const std::string& section, const TiXmlElement& source) {
  tav_region_guard guard(lock_);
  TiXmlElement* element = find_section_locked(section);
  if (!element) return;
  // Copy first: the source may lie inside the section being cleared.
  std::vector<TiXmlNode*> copies;
  for (const TiXmlElement* child = source.FirstChildElement(); child; child = child->NextSiblingElement())
    copies.push_back(child->Clone());
  element->Clear();
  for (TiXmlNode* copy : copies) element->LinkEndChild(copy);
}

std::unique_ptr<TiXmlElement> tav_config::copy_section(const std::string& section) {
  tav_region_guard guard(lock_);
  TiXmlElement* element = find_section_locked(section);
  if (!element) return nullptr;
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(element->Clone()));
}

std::string tav_config::save_text() const {
  TiXmlPrinter printer;
  document_.Accept(&printer);
  return printer.Str();
}

bool tav_config::save() {
  // The text is taken under the store's lock, the slow part (write, fsync,
  // rename) runs outside it so no reader waits on the disk; saves among
  // themselves keep their order.
  std::lock_guard<std::mutex> saving(save_lock_);
  std::string text;
  std::string path;
  {
    tav_region_guard guard(lock_);
    text = save_text();
    path = file_path_;
  }
  return tav_write_file_atomically(path, text);
}

std::string tav_config::sanitize_key(std::string& text) {
  key_pattern& pattern = sanitize_pattern();
  if (pattern.compiled) {
    size_t offset = 0;
    regmatch_t match{};
    while (offset < text.size() &&
           regexec(&pattern.regex, text.c_str() + offset, 1, &match, offset > 0 ? REG_NOTBOL : 0) == 0) {
      const size_t begin = offset + static_cast<size_t>(match.rm_so);
      size_t end = offset + static_cast<size_t>(match.rm_eo);
      if (end <= begin) end = begin + 1;  // never loop on an empty match
      if (end > text.size()) end = text.size();
      // Every byte of the match: a multi-byte character gives one "_" per
      // byte whatever the locale, so a key never depends on the language.
      for (size_t i = begin; i < end; ++i) text[i] = '_';
      offset = end;
    }
  }
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      c = '_';  // bytes a multi-byte locale's matcher skipped (invalid sequences)
  }
  // An XML name cannot begin with a digit or be empty: the parser would stop
  // at such a key and the next save would lose the rest of the file.
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) text.insert(0, 1, '_');
  return text;
}
