/*
 * Walks a media's frame range in blocks of 50, collects the starts whose cache file is absent, and
 * decides from that whether the media opens and what gets compressed. A complete cache releases
 * the media at once. With gaps, the operator is asked only on the main thread and only after the
 * first run; otherwise the gaps are logged and the media opens unreleased. An accepted dialog
 * saves the settings, marks the media lossless or not, and then hands each missing start to the
 * queue function. The list of missing starts is shared by the scan, the log lines and the
 * queueing, and holds the result of the latest check only.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils.h>
#include <media/tav_cached_media.h>
#include <media/tav_compresscheck.h>
#include <media/tav_compressthread.h>
#include <media/tav_dialog_compressionsettings.h>
#include <media/tav_media_hooks.h>
#include <sys/stat.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <cstdio>
#include <string>

namespace {
std::vector<int>& missing_blocks() {
  static std::vector<int> blocks;
  return blocks;
}

void queue_on_compress_thread(tav_cached_media* media, int frame) {
  tav_compressthread::instance()->request_block(media, frame);
}
void (*queue_block)(tav_cached_media*, int) = queue_on_compress_thread;

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Start 150 gives the cache folder's path followed by "__150.tvc".
std::string block_file(const tav_cached_media* media, int start) {
  char name[32];
  std::snprintf(name, sizeof name, "__%i", start);
  return media->cache_folder + name + ".tvc";
}

// Scans the blocks; true when every one exists.
bool scan_blocks(tav_cached_media* media) {
  const unsigned n = media->frame_count();
  // The bar moves once per 400 frames, so each move is worth 400/n: 800 frames give 0.5 at start 0
  // and 1.0 at start 400. With n = 0 this is a floating-point infinity that goes unused, because
  // the loop never runs and the media counts as complete.
  const float step = 1.0f / (static_cast<float>(n) / 400.0f);
  float progress = 0.0f;
  bool all_present = true;
  for (unsigned start = 0; n > 0 && start < n; start += 50) {
    const std::string path = block_file(media, static_cast<int>(start));
    if (!file_exists(path)) {
      missing_blocks().push_back(static_cast<int>(start));
      all_present = false;
    }
    if (start % 400 == 0) {
      progress += step;
      load_progress_set_item(progress);
      load_progress_set_item_text(wxGetTranslation("Check Cache: ") + wxString::FromUTF8(path.c_str()));
    }
  }
  return all_present;
}

int ask_message(const std::string& title, const std::string& text, long style) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.title = title;
  request.message = text;
  request.style = style;
  return dialog_seam().ask(request).result;
}

// The operator's choice after "Import"; false when the import cannot go on.
bool confirm_quality(tav_dialog_compressionsettings& dialog, int width, int height) {
  int quality = dialog.quality_slider->GetValue();
  // Exactly 1024 x 1024 is still accepted without a question; 1920 x 1080 = 2073600 asks. The cast
  // keeps the product from overflowing an int.
  if (quality == 3 && static_cast<int64_t>(width) * height > 1048576) {
    const int answer = ask_message("Lossless?",
                                   "Large media but 'lossless' chosen - \nyou may experience performance "
                                   "problems\nStill want to use lossless?",
                                   wxYES_NO);
    // Answers are accepted in both wx forms, wxNO/wxYES and wxID_NO/wxID_YES. No falls back to
    // quality 0 and goes on to the size check below; an answer that is neither cancels the import.
    if (answer == wxNO || answer == wxID_NO) {
      dialog.quality_slider->SetValue(0);
      quality = 0;
    } else if (answer != wxYES && answer != wxID_YES) {
      return false;
    }
  }
  // DXT works on blocks of 4 x 4 pixels, so 1920 x 1080 passes and 1922 x 1080 is refused.
  // Lossless media skip this test.
  if (quality != 3 && (width % 4 != 0 || height % 4 != 0)) {
    ask_message(
        "Wrong media size",
        "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.",
        wxOK);
    return false;
  }
  return true;
}

// Steps 8 to 14: the dialog and what follows its answer.
bool ask_operator(tav_cached_media* media) {
  // Frames stay suspended while the dialog is up. The function leaves only at its end, so that the
  // matching call with false runs; a return added in between would skip it.
  media_hooks_suspend_frames(true);
  wxWindow* parent = gl_get_host_hooks().main_window != nullptr ? gl_get_host_hooks().main_window() : nullptr;
  bool result = true;
  {
    tav_dialog_compressionsettings dialog(parent, wxID_ANY, "");
    tav_singleton_hold<tav_config> config;
    const int quality = config->get_int("/compression/", "quality", 0);
    const int rate = config->get_int("/compression/", "framespersecond", 0);
    dialog.quality_slider->SetValue(quality);
    // The setting holds the position in the radio box, not a frame rate: 0 selects "25". A stored
    // position outside the box is ignored.
    if (rate >= 0 && rate < static_cast<int>(dialog.rate_choice->GetCount()))
      dialog.rate_choice->SetSelection(rate);
    dialog.name_label->SetLabel(wxString::FromUTF8(media->source_file.full_name().c_str()));
    dialog.width = media->width();
    dialog.height = media->height();
    dialog.estimate_frames = 1000;
    wxScrollEvent empty;
    // SetValue sends no scroll event, so the handler is called by hand to fill the time and
    // quality labels. It reads width, height and estimate_frames, which must be set before.
    dialog.on_quality_scroll(empty);
    dialog.SetTitle("Compress To Hardware");
    t_dialog_request request;
    request.kind = tav_dialog_kind::modal;
    request.title = "Compress To Hardware";
    request.message = media->source_file.full_name();
    if (dialog_seam().show_modal(dialog, request) != wxID_OK ||
        !confirm_quality(dialog, dialog.width, dialog.height)) {
      result = false;
    } else {
      const int chosen = dialog.quality_slider->GetValue();
      // Saved only after every question was accepted. The compression thread reads this quality
      // for its frames and the lossless flag for the header, so both are set before any block is
      // queued.
      config->set_int("/compression/", "quality", chosen);
      config->set_int("/compression/", "framespersecond", dialog.rate_choice->GetSelection());
      media->set_lossless(chosen == 3);
    }
  }
  media_hooks_suspend_frames(false);
  if (result)
    for (int start : missing_blocks()) queue_block(media, start);
  return result;
}
}  // namespace

const std::vector<int>& compress_check_missing_blocks() { return missing_blocks(); }

void set_compress_check_queue(void (*queue)(tav_cached_media* media, int frame)) {
  queue_block = queue != nullptr ? queue : queue_on_compress_thread;
}

bool check_compress_to_cache(tav_cached_media* media) {
  missing_blocks().clear();
  const bool all_present = scan_blocks(media);
  media->set_released(all_present);
  if (all_present) return true;
  // wx dialogs may be shown only from the main thread.
  if (!wxThread::IsMain()) {
    log_message("frame cache: %zu blocks of %s are missing and cannot be queued off the main thread",
                missing_blocks().size(), media->source_file.full_name().c_str());
    return true;
  }
  int runcount = 0;
  {
    tav_singleton_hold<tav_config> config;
    runcount = config->get_int("/stability/", "runcount", 0);
  }
  if (runcount == 0) {
    // The first run asks nothing (the program may be starting a show), but the
    // operator learns why the movie shows no frames.
    log_message(
        "frame cache: %zu blocks of %s are missing, not compressed on the first run; open it again "
        "to compress",
        missing_blocks().size(), media->source_file.full_name().c_str());
    return true;
  }
  return ask_operator(media);
}
