#pragma once
// The global media cache: the one process-wide registry of media sources.
// Every clip, layer, cue, patch, effect texture and skin picture that names
// a media file asks the cache, so one file is opened once and shared. The
// cache opens each name through the kind table (kinds register themselves
// at start-up), keeps the lists of names the clip lists show, owns the
// frame-cache compression thread and the cache loader, and through static
// members owns the pool of OpenGL textures and the memory budget with the
// end-of-frame and housekeeping passes of the frame loop.
//
// The registry and the lists are changed on the main thread only; the
// loader threads read snapshots of the registry under its shared lock and
// hold the media they use through shared ownership. The texture pool is
// main thread only, with the main GL context current, and not locked.
#include <GL/glew.h>
#include <media/tav_media_handle.h>
#include <widgets/tav_filesaveable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

class tav_cached_media;
class tav_compressthread;
class tav_queueingcacheloader;

// Bytes of a compressed texture: width and height rounded up to multiples
// of 4, then 8 bytes per 4x4 block for the DXT1 family (at least 8) and 16
// for DXT3/DXT5 (at least 16); 0 for any other format.
int64_t compressed_texture_size(int width, int height, GLenum format);

// Lifetime classes of pooled textures.
enum : int {
  texture_released = 0,
  texture_per_frame = 1,  // back to the pool by itself at the end of the frame
  texture_kept = 2,       // stays with its owner until released
};

// Compression classes of pooled textures.
enum : int {
  texture_dxt1 = 0,
  texture_dxt5 = 1,
  texture_uncompressed = 2,
};

// Who asks for a media: the program itself (menus, documents, the skin) or
// a remote peer (OSC), whose names must stay inside the media folders.
enum class tav_media_origin { local, remote };

// Kinds that media_kind_of gives for a file name (the media itself reports
// its own kind through get_kind()).
enum : int {
  media_file_avi = 0,
  media_file_mov = 1,
  media_file_picture = 4,
  media_file_swf = 5,
  media_file_ffmpeg = 7,
  media_file_text = 9,
  media_file_bridge = 10,
  media_file_none = 11,
};

// Where a kind's file-name test stands in the sequence media_kind_of asks
// them in (lowest first): pictures before everything, so whatever the
// picture library claims opens as a picture.
namespace tav_media_claim {
constexpr int picture = 10;
constexpr int bridge = 20;
constexpr int text_extension = 30;
constexpr int text_prefix = 40;
constexpr int swf = 50;
constexpr int ffmpeg = 60;
constexpr int avi = 70;
constexpr int mov = 80;
}  // namespace tav_media_claim

// One line of the kind table.
struct t_media_kind {
  int kind = media_file_none;  // what media_kind_of gives when `claims` holds
  int claim_order = 0;         // tav_media_claim::*
  // Whether a file (the full path as given) is of this kind.
  std::function<bool(const std::string& path)> claims;
  // A new, unopened media for the file; null when the kind declines it.
  std::function<std::unique_ptr<tav_cached_media>(const std::string& path)> create;
};

// Capture devices: the live kind registers its device list and factory.
struct t_capture_kind {
  std::function<std::vector<std::string>()> list_devices;
  // A new, unopened capture; opened with the device name.
  std::function<std::unique_ptr<tav_cached_media>()> create;
};
// Shared-memory bridges opened at start: an opened bridge of that index, or
// null when it cannot be read (the bridge reports why).
using t_bridge_opener = std::function<std::unique_ptr<tav_cached_media>(int index)>;

class tav_globalmediacache : public tav_filesaveable {
public:
  // ---- the registry -------------------------------------------------------
  // Builds the cache: the texture pool with its placeholders (GL context
  // current), the compression thread and the cache loader, the name lists,
  // the bridges and capture devices. One instance per process.
  // Without `with_gl` (tools and tests without a context) the texture pool
  // is left alone.
  explicit tav_globalmediacache(bool with_gl = true);
  // Stops and joins both threads first, then frees the memory-held blocks,
  // the media (in key order) and every pooled texture.
  ~tav_globalmediacache() override;
  tav_globalmediacache(const tav_globalmediacache&) = delete;
  tav_globalmediacache& operator=(const tav_globalmediacache&) = delete;

  // The cache while it exists, else null.
  static tav_globalmediacache* instance();

  // The media of a name, opened and registered on first use; null for
  // "null", an unknown kind, a failed open, or a remote name outside the
  // media folders. `name` may be replaced (replacement folder, the text of
  // a new text media). Internal media (skin, effects) are found like any
  // other but stay out of the name lists. The handle lives as long as the
  // cache.
  tav_media_handle* get_media(std::string& name, bool internal = false,
                              tav_media_origin origin = tav_media_origin::local);
  // Opens the media of a registered name again when it can be reloaded
  // (pictures), main thread only; the handle stays the same. The registered
  // media, or null for an unregistered name.
  tav_media_handle* reload_media(const std::string& name);
  // The registered media of a key, or null; opens nothing.
  tav_media_handle* find_media(const std::string& key) const;
  size_t media_count() const;
  // Every registered media in key order, each kept alive for the caller.
  std::vector<std::shared_ptr<tav_cached_media>> snapshot() const;

  // ---- importing files as clips ---------------------------------------------
  // The files chosen in the "Open Media" dialog: import_files(paths, -1, -1).
  bool load_files(const std::vector<std::string>& paths) override;
  // Opens each file and hands it to the widget under the drop point (window
  // pixels, y up; -1, -1 for none) or, when none takes it, to a new clip.
  // An empty list makes one clip without media.
  void import_files(const std::vector<std::string>& paths, int x, int y);
  // Imports the configured default clip, or makes one empty clip.
  void load_default_clip();
  // The editor's "new clip for a media" (null: a clip without media); until
  // it is installed, imported media are only opened.
  static void set_new_clip_hook(std::function<void(tav_media_handle*)> hook);

  // ---- the kind table (process-wide; before or after the cache exists) ---
  // Adds a line, or replaces the line of the same kind and claim order.
  static void register_media_kind(const t_media_kind& kind);
  static void register_capture_kind(const t_capture_kind& kind);
  static void register_bridge_kind(const t_bridge_opener& opener);
  static void clear_media_kinds();  // tests
  // The movie kind's release of decoders no clip uses any more: run at the
  // end of every frame and when the cache goes.
  static void set_orphaned_decoders_hook(std::function<void()> hook);
  static int media_kind_of(const std::string& path);

  // Folders whose media a remote caller may open (the show's folders).
  static void set_media_folders(const std::vector<std::string>& folders);
  static bool inside_media_folders(const std::string& normalised_path);
  // The absolute path of a name: "." and ".." resolved, made absolute
  // against the working directory; "~" and environment variables are kept
  // as they stand, and so is letter case.
  static std::string normalise_path(const std::string& name);
  // Byte-wise order of the lower-cased file names without folder and
  // extension (negative, 0, positive).
  static int compare_media_names(const std::string& a, const std::string& b);

  // ---- replacement folders and live inputs ---------------------------------
  // Replaces a missing file's name by its path in a replacement folder (a
  // remembered one, else one the operator chooses); true when it did.
  bool find_alternative_path(std::string& name);
  static void clear_replacement_folders();  // tests
  bool open_live_device(const std::string& device);
  static bool live_device_is_known(const std::string& device);

  // ---- name lists ----------------------------------------------------------
  std::vector<std::string> all_names;
  std::vector<std::string> movie_names;
  std::vector<std::string> live_names;
  std::vector<std::string> swf_names;
  std::vector<std::string> picture_names;
  std::vector<std::string> text_names;
  std::vector<std::string> capture_devices;
  // Called after every change of a list (the clip lists refresh).
  static void set_lists_changed_hook(std::function<void()> hook);
  static std::function<void()>& lists_hook();

  tav_compressthread* compress_thread() const { return compress_thread_.get(); }
  tav_queueingcacheloader* loader_thread() const { return loader_thread_.get(); }
  // Successful allocations of the 50 MiB probe (diagnostics, tests).
  static int64_t memory_probe_count();

  // ---- memory budget and housekeeping (main thread) ---------------------
  struct t_texture {
    int width = 0;
    int height = 0;
    GLenum pixel_format = 0;
    int compression = 2;
  };
  static void end_frame();
  static void flush_textures();
  static void reserve_textures(std::vector<t_texture>& records);
  // level 0..4 of twice the used bytes over the budget; budget and used in
  // bytes, 64-bit.
  static void memory_pressure(int& level, double& budget, int64_t& used);
  static int pressure_level(double budget, int64_t used);
  // At most about once a second: pooled-heap purge and trimming of the
  // memory-held movie frames down to the budget.
  static void housekeeping();
  static int64_t housekeeping_runs();  // diagnostics, tests

  static int64_t free_memory_at_start;
  static int64_t last_housekeeping_time;

  // ---- the texture pool ----------------------------------------------------
  struct tex_proxy {
    int width = 0;
    int height = 0;
    int64_t creation_time = 0;  // frame clock (ms) at creation
    int lifetime = texture_released;
    int compression = texture_uncompressed;
    GLenum pixel_format = 0;
    GLuint texture = 0;

    int64_t byte_size() const;
  };

  // A texture with exactly these properties: the lowest-numbered free one,
  // or a new one (storage without contents, left bound to GL_TEXTURE_2D).
  static GLuint get_texture(int width, int height, int lifetime, int compression, GLenum pixel_format);
  // Gives a pooled texture back and zeroes the caller's id; a foreign id is
  // left alone, the placeholder only has the id zeroed.
  static void release_texture(GLuint& texture);
  static void get_texture_size(GLenum target, GLuint texture, int& width, int& height);
  // Whether the pooled texture has the pixel format (0xFFFF means GL_BGRA).
  static bool texture_has_format(GLuint texture, GLenum pixel_format);
  static GLuint create_texture(int width, int height, int compression, GLenum pixel_format);
  // Used textures of the lifetime class become free.
  static void sort_textures(int lifetime);
  static void mark_textures_used() { sort_textures(texture_released); }
  // Deletes free textures of classes 0 and 1.
  static void purge_free_textures();
  static void delete_all_textures();

  // Empties the pool and makes the two placeholders (the cache's start).
  static void init_texture_pool();

  static std::map<GLuint, tex_proxy> all_textures;
  static std::map<GLuint, tex_proxy*> used_textures;
  static std::map<GLuint, tex_proxy*> free_textures;
  static int64_t texture_bytes;
  // 1x1 black GL_RGB, kept: what media give out while they have no picture.
  static GLuint placeholder_texture;
  // 1x1 transparent black GL_RGBA, kept.
  static GLuint placeholder_texture_rgba;

private:
  static void delete_texture(GLuint texture);

  static std::vector<t_media_kind> registered_media_kinds();
  tav_media_handle* open_new(std::string& name, const std::string& normalised, bool internal, bool replaced);
  std::unique_ptr<tav_cached_media> create_for(std::string& name, const std::string& path, bool& cancelled);
  void enter_in_lists(const std::string& name, int kind);
  void register_media(const std::string& key, std::shared_ptr<tav_cached_media> media);
  void open_bridges();
  void open_capture_devices();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  void retire(std::shared_ptr<tav_cached_media> media);
  void drop_retired();

  bool with_gl_;
  std::thread::id main_thread_;
  // Objects replaced by a reload, deleted on the main thread once no worker
  // holds them any more.
  std::vector<std::shared_ptr<tav_cached_media>> retired_;
  mutable std::shared_mutex map_lock_;
  std::map<std::string, std::unique_ptr<tav_media_handle>> media_map_;
  std::unique_ptr<tav_compressthread> compress_thread_;
  std::unique_ptr<tav_queueingcacheloader> loader_thread_;
};
