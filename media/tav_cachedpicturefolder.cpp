/*
 * Plays a run of numbered pictures as a film. read_as_sequence decides whether one picture's name
 * stands for a run, from the cache folder, a stored answer or a question to the user; open gathers
 * the run again, takes the size from its first picture and the frame time from the settings.
 * Afterwards the position in the sorted files_ is the frame number: request_frame decodes that
 * picture into its frame record before the base class is asked for the texture.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_sysutils.h>
#include <dirent.h>
#include <fnmatch.h>
#include <media/tav_cachedpicturefolder.h>
#include <media/tav_framecachefile.h>
#include <platform/tav_critical_region.h>
#include <sys/stat.h>
#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <media/tav_freeimage.h>

namespace {
// The picture library's decoding of sequences, one frame at a time.
tav_critical_region& picture_load_lock() {
  static tav_critical_region region;
  return region;
}

tav_cachedpicturefolder::t_import_check& import_check() {
  static tav_cachedpicturefolder::t_import_check check;
  return check;
}

constexpr int progress_interval = 400;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool folder_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The plain files directly in a folder, sorted: the directory's own order
// is arbitrary, and the order makes the sequence.
std::vector<std::string> folder_files(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // The name is simply appended, so folder has to end in a slash or be empty.
    const std::string path = folder + name;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(path);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string without_separator(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A 32-bit picture of the file, or null.
FIBITMAP* load_32bit(const std::string& path) {
  // The content is tried first, the name only when the content gives no format.
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return nullptr;
  FIBITMAP* loaded = FreeImage_Load(fif, path.c_str(), 0);
  if (loaded == nullptr) return nullptr;
  FIBITMAP* converted = FreeImage_HasPixels(loaded) ? FreeImage_ConvertTo32Bits(loaded) : nullptr;
  FreeImage_Unload(loaded);
  return converted;
}
}  // namespace

void tav_cachedpicturefolder::set_import_check(t_import_check check) { import_check() = std::move(check); }

tav_cachedpicturefolder::tav_cachedpicturefolder() { stored_kind = media_kind_picturefolder; }

// Finds the files that share file_name's beginning, length and extension, and returns how many
// digits end the name, 0 for a name without any. Matches are added to files, which is not cleared
// here.
int tav_cachedpicturefolder::collect_sequence_files(const std::string& file_name,
                                                    std::vector<std::string>& files) {
  const t_media_path path = t_media_path::parse(file_name);
  size_t digits = 0;
  while (digits < path.name.size() &&
         std::isdigit(static_cast<unsigned char>(path.name[path.name.size() - 1 - digits])))
    ++digits;
  if (digits == 0) return 0;
  const std::string pattern =
      lower(path.folder + path.name.substr(0, path.name.size() - digits) + std::string(digits, '?') +
            (path.has_extension ? "." + path.extension : ""));
  const std::vector<std::string> candidates = folder_files(path.folder);
  // With 1000 files each one is worth 0.001; the gauge moves at the 400th and the 800th, by 0.4
  // each time.
  const double step = candidates.empty() ? 0.0 : 1.0 / static_cast<double>(candidates.size());
  double total = 0;
  int64_t counter = 1;
  for (const std::string& candidate : candidates) {
    if (counter++ % progress_interval == 0) {
      load_progress_set_item_text(wxGetTranslation("Check File: ") +
                                  wxString::FromUTF8(candidate.substr(candidate.rfind('/') + 1)));
      total += progress_interval * step;
      load_progress_set_item(total);
    }
    if (fnmatch(pattern.c_str(), lower(candidate).c_str(), FNM_PATHNAME) == 0) files.push_back(candidate);
  }
  return static_cast<int>(digits);
}

bool tav_cachedpicturefolder::read_as_sequence(const std::string& file_name) {
  tav_singleton_hold<tav_config> config;
  if (!config->get_bool("/media/imagesequences/", "open", true)) return false;
  const t_media_path path = t_media_path::parse(file_name);
  // An existing cache folder settles it, without searching for pictures or asking.
  if (folder_exists(get_cache_dir(path, media_kind_picturefolder))) return true;
  if (!path.name.empty() && static_cast<unsigned char>(path.name[0]) > 127) return false;
  std::vector<std::string> files;
  collect_sequence_files(file_name, files);
  // Two numbered pictures are still taken as single ones; three can make a sequence.
  if (files.size() < 3) return false;

  std::string folder = without_separator(path.folder);
  std::string key = folder;
  // The section depends on the folder alone, so one answer holds for every sequence in it.
  const std::string section = "/media/mediafilesettings/" + tav_config::sanitize_key(key);
  config->set_string(section, "filename", folder);
  const std::string value = config->get_string(section, "internal_externalcodec", "unknown");
  if (value == "read_as_img_sequence") return true;
  if (value == "read_as_pic") return false;
  // The question is put on the main thread only. Other threads go on with yes and store no answer,
  // so the main thread can still ask later.
  if (!wxThread::IsMain()) return true;

  std::string masked = path.name;
  for (size_t i = masked.size(); i > 0 && std::isdigit(static_cast<unsigned char>(masked[i - 1])); --i)
    masked[i - 1] = 'X';
  char count[32];
  std::snprintf(count, sizeof count, "%" PRId64, static_cast<int64_t>(files.size()));
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.title = wxGetTranslation("Image Sequence detected").ToStdString();
  request.message = wxGetTranslation("Image sequence of ").ToStdString() + count +
                    wxGetTranslation(" images found: ").ToStdString() + masked + "." + path.extension + "\n" +
                    wxGetTranslation("Do You want to import this as a sequence?").ToStdString();
  request.style = wxYES_NO | wxICON_QUESTION;
  const bool yes = dialog_seam().ask(request).result == wxYES;
  config->set_string(section, "internal_externalcodec", yes ? "read_as_img_sequence" : "read_as_pic");
  return yes;
}

bool tav_cachedpicturefolder::open(const std::string& name) {
  set_file(name);
  // collect_sequence_files appends, so a second open must begin with an empty list.
  files_.clear();
  collect_sequence_files(name, files_);
  if (files_.empty()) {
    error_text = "Fileslist is empty for: " + source_file.full_path();
    return false;
  }
  // The newest picture decides whether frame-cache files are current.
  const double step = 1.0 / static_cast<double>(files_.size());
  double gauge = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (i % progress_interval == 0) {
      gauge += progress_interval * step;
      load_progress_set_item(gauge);
      load_progress_set_item_text(wxGetTranslation("Check File Time: ") +
                                  wxString::FromUTF8(t_media_path::parse(files_[i]).full_name()));
    }
    struct stat info {};
    if (stat(files_[i].c_str(), &info) == 0)
      modification_time = std::max<int64_t>(modification_time, static_cast<int64_t>(info.st_mtime));
  }
  // Within one spelling of the name, equal digit counts make byte order number order: 0009 comes
  // before 0010. This order fixes which picture belongs to which frame.
  std::sort(files_.begin(), files_.end());

  const std::string& first = files_.front();
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(first.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(first.c_str());
  if (fif == FIF_UNKNOWN) {
    error_text = "do not know image format, fif == FIF_UNKNOWN";
    return false;
  }
  FIBITMAP* picture = FreeImage_Load(fif, first.c_str(), 0);
  if (picture == nullptr || !FreeImage_HasPixels(picture)) {
    if (picture != nullptr) FreeImage_Unload(picture);
    error_text = "cannot open pic";
    return false;
  }
  // Size and alpha of the whole sequence come from this one picture; request_frame scales the
  // others to it.
  const int w = static_cast<int>(FreeImage_GetWidth(picture));
  const int h = static_cast<int>(FreeImage_GetHeight(picture));
  const bool alpha = FreeImage_IsTransparent(picture) != 0;
  FreeImage_Unload(picture);
  if (!set_format(w, h, static_cast<unsigned>(files_.size()), 40.0f, alpha, false)) {
    error_text = "setDimensions failed";
    return false;
  }
  // Runs after set_format, so the check finds the size and frame count already set.
  if (import_check() && !import_check()(*this)) {
    error_text = "User Canceled";
    return false;
  }
  if (stored_kind <= 3 && !is_released()) {
    int fps = 0;
    {
      tav_singleton_hold<tav_config> config;
      fps = config->get_int("/compression/", "framespersecond", 0);
    }
    // Indexed by the setting: 0 to 5 stand for 25, 30, 50, 60, 75 and 100 frames per second. The
    // range check below keeps the index inside the table.
    static const float durations[] = {40.0f, 1000.0f / 30.0f, 20.0f, 1000.0f / 60.0f, 1000.0f / 75.0f, 10.0f};
    if (fps < 0 || fps > 5) {
      error_text = "Wrong FPS";
      return false;
    }
    set_frame_duration_ms(durations[fps]);
  }
  return true;
}

void tav_cachedpicturefolder::request_frame(int frame, int) {
  if (frame < 0 || files_.empty()) return;
  tav_cachedmediaframe* record = get_frame(static_cast<unsigned>(frame));
  // A filled record is left alone, so a picture is decoded again only after its record was
  // emptied.
  if (record == nullptr || !record->is_empty() || stored_kind > 3 || is_released()) return;
  // A frame past the end gets the last picture: with 100 files, frame 120 reads index 99.
  const size_t index = std::min(static_cast<size_t>(frame), files_.size() - 1);
  FIBITMAP* pixels = nullptr;
  {
    tav_region_guard guard(picture_load_lock());
    pixels = load_32bit(files_[index]);
    if (pixels != nullptr && (static_cast<int>(FreeImage_GetWidth(pixels)) != width() ||
                              static_cast<int>(FreeImage_GetHeight(pixels)) != height())) {
      // Every record is to hold width x height x 4 bytes, so a picture of another size is fitted.
      // The scaled one is a new bitmap, and the source is freed even when scaling fails and gives
      // null.
      FIBITMAP* scaled = FreeImage_Rescale(pixels, width(), height(), FILTER_BILINEAR);
      FreeImage_Unload(pixels);
      pixels = scaled;
    }
  }
  if (pixels == nullptr) return;
  const int64_t bytes = static_cast<int64_t>(width()) * height() * 4;
  // store copies one unbroken block, which is right only when rows follow each other without
  // padding: 1920 pixels need a pitch of 7680. Because it copies, the bitmap can go right after.
  if (FreeImage_GetPitch(pixels) == static_cast<unsigned>(width()) * 4)
    record->store(FreeImage_GetBits(pixels), bytes, tav_framecache::frame_raw_bgra);
  FreeImage_Unload(pixels);
}

void tav_cachedpicturefolder::get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) {
  // frame_in_texture_out comes in as the frame number. Decoding here, on the calling thread, fills
  // an empty record before the base class is called.
  request_frame(frame_in_texture_out, 4);
  tav_pooledmedia::get_frame_texture(frame_in_texture_out, user, offset);
}
