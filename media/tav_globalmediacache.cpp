// The registry of the global media cache: opening media by name, the name
// lists, and the cache's own start and end.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <media/tav_cached_media.h>
#include <media/tav_cachedtext.h>
#include <media/tav_cacheloader.h>
#include <media/tav_compressthread.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_memcachefile.h>
#include <media/tav_pooledmedia.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>
#include <widgets/tav_dropdown.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>

void clear_orphaned_decoders();  // the kind table's hook

namespace {
// Set by the constructor and cleared late in the destructor. It is atomic because instance() may
// be called from other threads.
std::atomic<tav_globalmediacache*> current_cache{nullptr};
std::atomic<int64_t> probes{0};

// Called after the lists have been changed, so both the drop-downs and the installed hook see the
// new names.
void lists_changed() {
  refresh_all_choice2();
  if (tav_globalmediacache::lists_hook()) tav_globalmediacache::lists_hook()();
}

// Lists stay sorted: each name goes in after the names that sort before or
// equal to it, which is what re-sorting after every registration gives,
// without re-sorting.
void insert_sorted(std::vector<std::string>& names, const std::string& name) {
  const auto at =
      std::upper_bound(names.begin(), names.end(), name, [](const std::string& a, const std::string& b) {
        return tav_globalmediacache::compare_media_names(a, b) < 0;
      });
  names.insert(at, name);
}

// 50 MiB asked of the system and given back at once: a request while the
// system is out of memory fails here, before a media allocates frames. The
// pages are mapped without being touched, so giving them back costs no TLB
// flush on the cores where the loader threads run.
bool memory_probe() {
  constexpr size_t probe_bytes = 52428800;
  void* block = mmap(nullptr, probe_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, probe_bytes);
  ++probes;
  return true;
}

// What the system reports as free, -1 when it does not.
int64_t free_memory_bytes() {
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // The page count is widened before the multiplication, so the product is formed in 64 bits.
  return pages < 0 || page <= 0 ? -1 : static_cast<int64_t>(pages) * page;
}

// The constructor puts this string into text_names and create_for compares names with it, so a
// request for that list entry leads to a new text.
std::string new_text_name() { return wxGetTranslation("New Text").ToStdString(); }
}  // namespace

tav_globalmediacache* tav_globalmediacache::instance() { return current_cache; }
int64_t tav_globalmediacache::memory_probe_count() { return probes; }
std::function<void()>& tav_globalmediacache::lists_hook() {
  // A function-local static is built on first use, so a hook can be installed before any cache
  // exists, even during static initialisation.
  static std::function<void()> hook;
  return hook;
}
void tav_globalmediacache::set_lists_changed_hook(std::function<void()> hook) {
  lists_hook() = std::move(hook);
}

// The constructing thread becomes the one on_main_thread() accepts, so the cache has to be built
// on the main thread.
tav_globalmediacache::tav_globalmediacache(bool with_gl)
    : tav_filesaveable("footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*",
                       wxGetTranslation("Open Media").ToStdString(), true),
      with_gl_(with_gl),
      main_thread_(std::this_thread::get_id()) {
  tav_singleton_hold<tav_config> config;
  last_housekeeping_time = 0;
  free_memory_at_start = free_memory_bytes();
  if (with_gl_) init_texture_pool();
  // Published before the threads start and before bridges and capture devices open, so code they
  // run can reach the cache through instance().
  current_cache = this;

  compress_thread_ = std::make_unique<tav_compressthread>();
  compress_thread_->start();
  // The loader gets a callback into this object instead of the map itself. It must therefore be
  // stopped before the map goes, as the destructor does.
  loader_thread_ = std::make_unique<tav_queueingcacheloader>([this] { return snapshot(); });
  loader_thread_->start();

  text_names.push_back(new_text_name());
  lists_changed();
  open_bridges();
  open_capture_devices();
}

tav_globalmediacache::~tav_globalmediacache() {
  // No worker may read a block or a media from here on.
  if (compress_thread_) compress_thread_->stop();
  compress_thread_.reset();
  if (loader_thread_) loader_thread_->stop();
  loader_thread_.reset();

  tav_memcachefile::drop_all();
  tav_pooledmedia::free_scratch_buffer();
  tav_memcachefile::clear_load_log();

  // The map is emptied by a swap, so the lock is held only briefly and the media are destroyed
  // outside it. A media that looks into the cache while going finds an empty registry instead of
  // blocking on a lock its own thread holds.
  std::map<std::string, std::unique_ptr<tav_media_handle>> doomed;
  {
    std::unique_lock<std::shared_mutex> guard(map_lock_);
    doomed.swap(media_map_);
  }
  // Each handle gives up its media in key order while all handles still exist; the handles
  // themselves go with the clear below.
  for (auto& entry : doomed) entry.second->replace(nullptr);
  doomed.clear();
  retired_.clear();
  clear_orphaned_decoders();
  // Cleared only after the media are gone, so their destructors can still find the cache. The
  // pooled textures follow last, since media may hold some until then.
  current_cache = nullptr;
  if (with_gl_) delete_all_textures();
}

// Copies shared ownership under the shared lock, so callers can work through the result without
// the lock, even while a reload replaces an entry.
std::vector<std::shared_ptr<tav_cached_media>> tav_globalmediacache::snapshot() const {
  std::vector<std::shared_ptr<tav_cached_media>> media;
  std::shared_lock<std::shared_mutex> guard(map_lock_);
  media.reserve(media_map_.size());
  for (const auto& entry : media_map_) media.push_back(entry.second->share());
  return media;
}

// Compares the exact key, letter case included. The bare pointer may be used after the lock is
// released, because handles stay in the map until the cache ends.
tav_media_handle* tav_globalmediacache::find_media(const std::string& key) const {
  std::shared_lock<std::shared_mutex> guard(map_lock_);
  const auto found = media_map_.find(key);
  return found == media_map_.end() ? nullptr : found->second.get();
}

size_t tav_globalmediacache::media_count() const {
  std::shared_lock<std::shared_mutex> guard(map_lock_);
  return media_map_.size();
}

void tav_globalmediacache::register_media(const std::string& key, std::shared_ptr<tav_cached_media> media) {
  // Declared outside the locked block so that the replaced media is dealt with after the lock is
  // released.
  std::shared_ptr<tav_cached_media> replaced;
  {
    std::unique_lock<std::shared_mutex> guard(map_lock_);
    // A new key yields an empty slot. For a known key only the media inside the handle changes, so
    // pointers to the handle that clips keep stay valid.
    std::unique_ptr<tav_media_handle>& slot = media_map_[key];
    if (slot)
      replaced = slot->replace(std::move(media));
    else
      slot = std::make_unique<tav_media_handle>(key, std::move(media));
  }
  // A second media under a name (a new text with the same text) takes the
  // handle over; the first one goes when no worker holds it any more.
  retire(std::move(replaced));
}

void tav_globalmediacache::retire(std::shared_ptr<tav_cached_media> media) {
  // A first registration replaces nothing and arrives here as null.
  if (media) retired_.push_back(std::move(media));
}

void tav_globalmediacache::drop_retired() {
  retired_.erase(
      std::remove_if(retired_.begin(), retired_.end(),
                     [](const std::shared_ptr<tav_cached_media>& m) { return m.use_count() == 1; }),
      retired_.end());
}

// The steps depend on their order: the name may be rewritten by a replacement folder, then its
// absolute path is formed, then a remote caller is checked, and only then is the registry searched
// or a file opened.
tav_media_handle* tav_globalmediacache::get_media(std::string& name, bool internal, tav_media_origin origin) {
  if (strcasecmp(name.c_str(), "null") == 0) return nullptr;
  if (!memory_probe()) {
    report_error("P001 Performance error: no memory left");
    return nullptr;
  }
  // A remote peer never gets a dialog: it names files inside the media
  // folders or nothing.
  const bool replaced = origin == tav_media_origin::local && find_alternative_path(name);
  const std::string normalised = normalise_path(name);
  // Tested before the lookups, so a remote caller is refused a media outside the folders even when
  // it is already registered.
  if (origin == tav_media_origin::remote && !inside_media_folders(normalised)) {
    report_error(("Refused a remote media outside the media folders: " + name).c_str());
    return nullptr;
  }
  // Media are registered under the name as given, or under the absolute path after a replacement,
  // so both spellings are tried before anything is opened.
  if (tav_media_handle* found = find_media(name)) return found;
  if (tav_media_handle* found = find_media(normalised)) return found;
  return open_new(name, normalised, internal, replaced);
}

std::unique_ptr<tav_cached_media> tav_globalmediacache::create_for(std::string& name, const std::string& path,
                                                                   bool& cancelled) {
  cancelled = false;
  t_media_kind kind;
  // The first line that claims the path wins and is copied, because the table walked here is a
  // temporary copy.
  for (const t_media_kind& entry : registered_media_kinds())
    if (entry.claims && entry.claims(path)) {
      kind = entry;
      break;
    }
  // The claiming kind has the last word: when it declines with null, no later kind is asked.
  if (kind.create) return kind.create(path);
  if (kind.kind == media_file_none && name == new_text_name()) {
    auto text = std::make_unique<tav_cachedtext>();
    // The text entered becomes the name and with it the registry key. A cancelled edit is flagged
    // separately from a plain null, so that open_new reports no error for it.
    name = text->edit_text(name);
    if (name == tav_cachedtext::no_text) {
      cancelled = true;
      return nullptr;
    }
    return text;
  }
  return nullptr;
}

tav_media_handle* tav_globalmediacache::open_new(std::string& name, const std::string& normalised,
                                                 bool internal, bool replaced) {
  bool cancelled = false;
  std::unique_ptr<tav_cached_media> media = create_for(name, replaced ? normalised : name, cancelled);
  if (cancelled) return nullptr;
  if (!media) {
    if (on_main_thread()) report_error(("Error: Cannot open this media type: " + name).c_str());
    return nullptr;
  }
  media->internal = internal;
  // From here the absolute path is the name, so the file is opened, registered and listed under
  // it.
  if (replaced) name = normalised;
  try {
    media->opening = true;
    if (!media->open(name)) {
      std::string text = "not opening " + name;
      if (!media->error_text.empty()) text += " -- " + media->error_text;
      report_error(text.c_str());
      // The compression thread is given a bare pointer, so whatever open() handed it must be
      // withdrawn before the media is destroyed on return. The load log kept for this media is
      // taken out as well.
      if (compress_thread_) compress_thread_->remove_media(media.get());
      tav_memcachefile::take_load_log(media.get());
      return nullptr;
    }
    media->opening = false;
  } catch (...) {
    report_error(("Error opening " + name + "\nNo media handler").c_str());
    if (compress_thread_) compress_thread_->remove_media(media.get());
    tav_memcachefile::take_load_log(media.get());
    return nullptr;
  }
  // Read before the move below, which leaves the pointer empty.
  const int kind = media->get_kind();
  register_media(name, std::shared_ptr<tav_cached_media>(std::move(media)));
  if (!internal) enter_in_lists(name, kind);
  return find_media(name);
}

// Every listed media enters all_names. A kind matched by none of the tests, such as a text, enters
// no second list.
void tav_globalmediacache::enter_in_lists(const std::string& name, int kind) {
  insert_sorted(all_names, name);
  std::vector<std::string>* list = nullptr;
  if (kind == media_kind_quicktime || kind == media_kind_picturefolder || kind == media_kind_ffmpeg)
    list = &movie_names;
  else if (kind == media_kind_picture)
    list = &picture_names;
  else if (kind == media_kind_swf)
    list = &swf_names;
  else if (kind == media_kind_live)
    list = &live_names;
  if (list != nullptr) insert_sorted(*list, name);
  lists_changed();
}

tav_media_handle* tav_globalmediacache::reload_media(const std::string& name) {
  tav_media_handle* handle = find_media(name);
  // An unregistered name returns null here; a call from another thread or a media that cannot
  // reload returns the handle unchanged.
  if (handle == nullptr || !on_main_thread() || !handle->get()->can_reload()) return handle;
  std::shared_ptr<tav_cached_media> old = handle->share();
  // A copy, because create_for may rewrite the name it is given while the registered key must stay
  // as it is.
  std::string path = name;
  bool cancelled = false;
  std::unique_ptr<tav_cached_media> fresh = create_for(path, name, cancelled);
  if (!fresh) return handle;
  fresh->internal = old->internal;
  bool opened = false;
  try {
    fresh->opening = true;
    opened = fresh->open(name);
    fresh->opening = false;
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    // The old picture stays: every clip keeps a media that works.
    std::string text = "not opening " + name;
    if (!fresh->error_text.empty()) text += " -- " + fresh->error_text;
    report_error(text.c_str());
    return handle;
  }
  // Clips and active users are carried over before the swap, so the new media already knows them
  // when the handle first gives it out.
  for (tav_media_user* clip : old->clips()) fresh->register_clip(true, clip);
  for (tav_media_user* user : old->active_users()) fresh->set_active_user(true, user);
  // The old media is retired instead of deleted, since a worker may still hold it through a
  // snapshot.
  retire(handle->replace(std::shared_ptr<tav_cached_media>(std::move(fresh))));
  return handle;
}
