#pragma once
// The configuration store: every setting of the program in one XML document
// mirroring "config.xml" in the user's configuration folder
// ($XDG_CONFIG_HOME/tavoscope, default ~/.config/tavoscope). An installed
// program cannot write its resources; the "config.xml" that ships in their
// "config" folder holds defaults, read on a first start only.
// A setting is a section path ("/performance/") and a key ("framerate").
// Every read names its default, and a missing or malformed value is replaced
// by that default in the document, so a saved file lists every setting the
// program has asked for.
//
// Held through Singleton<tav_config> (acquire / release). The last release
// drops the store WITHOUT saving; only save() writes the file.
//
// Integer and boolean reads are cached per section path + key. The cache is
// emptied by set_int / set_bool only: a value changed by set_string,
// replace_children, remove_section or by editing the document otherwise is
// not seen by get_int / get_bool while the old value is cached.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tinyxml.h>

#include <app/tav_singleton.h>
#include <platform/tav_critical_region.h>

class tav_config {
public:
  // Loads "config.xml" of config_folder(), creating the folder; when there
  // is no such file yet, the shipped defaults (shipped_defaults_path()).
  // A malformed file is read as far as it parses and kept aside whole as
  // "config-damaged-<modification time>.xml", said once on standard error
  // and by damaged_file_notice().
  tav_config();
  // Loads "config.xml" of the given folder (the standalone encoder, tests).
  explicit tav_config(const std::string& folder);
  ~tav_config();  // never saves
  tav_config(const tav_config&) = delete;
  tav_config& operator=(const tav_config&) = delete;

  int get_int(const std::string& section, const std::string& key, int default_value);
  bool get_bool(const std::string& section, const std::string& key, bool default_value);
  double get_double(const std::string& section, const std::string& key, double default_value);
  // A stored empty string reads as the default (which then replaces it).
  std::string get_string(const std::string& section, const std::string& key,
                         const std::string& default_value);

  void set_int(const std::string& section, const std::string& key, int value);
  void set_bool(const std::string& section, const std::string& key, bool value);
  void set_double(const std::string& section, const std::string& key, double value);
  void set_string(const std::string& section, const std::string& key, const std::string& value);

  // A child element `name` of the section with "string_array_count" and
  // "item_0" .. "item_<N-1>".
  std::vector<std::string> get_string_array(const std::string& section, const std::string& name);
  void set_string_array(const std::string& section, const std::string& name,
                        const std::vector<std::string>& strings);

  // The value get_int gives for the setting, kept in an atomic that follows
  // every later change made through set_int / set_bool, for threads that must
  // never wait on the store's lock (the frame timer reads two settings on
  // every 1 ms tick). The reference is valid as long as the store.
  const std::atomic<int>& published_int(const std::string& section, const std::string& key,
                                        int default_value);

  void remove_section(const std::string& section);
  // Removes every child of the section (its attributes stay) and appends a
  // deep copy of each child element of `source`.
  void replace_children(const std::string& section, const TiXmlElement& source);
  // A deep copy of the section element, owned by the caller.
  std::unique_ptr<TiXmlElement> copy_section(const std::string& section);

  // Writes the whole document to the file it was loaded from, through a
  // temporary file renamed over it: a failed save leaves the old file whole.
  // The store's lock is held only while the text is made, not across the
  // disk writes.
  bool save();

  // Every character outside [A-Za-z0-9] becomes "_", then all is lower case:
  // "My Device #2" -> "my_device__2". A result that would begin with a digit,
  // or be empty, gets a leading "_" ("3D Cam" -> "_3d_cam"), since XML names
  // cannot. Changes the argument, returns a copy.
  static std::string sanitize_key(std::string& text);

  // The section element, created (with its parents) when missing. Elements
  // of the live document: use them only inside store operations.
  TiXmlElement* find_section(const std::string& section);
  // The first child element `name`, appended empty when there is none.
  static TiXmlElement* child_element(TiXmlElement* parent, const std::string& name);

  // The file this store loads from and saves to.
  const std::string& file_path() const { return file_path_; }

  // The folder of "config.xml" and its backup copies, with a trailing "/":
  // the one set with set_config_folder, else tav_paths::user_config_dir().
  // An empty argument restores the default. Set it before the first acquire.
  static std::string config_folder();
  static void set_config_folder(const std::string& folder);
  // "config/config.xml" of the resources directory, normalised.
  static std::string shipped_defaults_path();
  // What the last store that kept a damaged file aside said about it (for
  // the log, once it exists); empty when none did in this process.
  static std::string damaged_file_notice();

private:
  void load(const std::string& folder, bool shipped_defaults);
  void keep_damaged_file(int64_t modified_seconds);
  TiXmlElement* find_section_locked(const std::string& section);
  std::string save_text() const;
  void refresh_published_locked();

  struct t_published {
    std::string section;
    std::string key;
    int default_value = 0;
    std::unique_ptr<std::atomic<int>> value;
  };

  tav_critical_region lock_;
  TiXmlDocument document_;
  TiXmlElement* section_root_ = nullptr;
  std::map<std::string, long> int_cache_;
  std::string file_path_;
  std::vector<t_published> published_;
  std::mutex save_lock_;
};

// The resources directory, "/", then the relative path. The directory part is
// computed on the first call and kept for the life of the process.
std::string resource_path(const std::string& relative);
// The same joining computed afresh; written back into the argument and returned.
std::string make_resource_path(std::string& path);
// Forgets the directory resource_path keeps, so a test that points
// TAVOSCOPE_RESOURCES elsewhere sees its own folder.
void reset_resource_path_cache();
