/*
 * Keeps the grid of preload places and fills it through a queue with one entry per place index.
 * Reading a preload file queues XML descriptions, importing media queues file names, and
 * apply_next_pending_load hands one entry at a time to the clip of its place. Saving goes the
 * other way, from the clips that hold media to one XML text. The places have to be built before
 * either kind of loading, because indexes are checked against their number. At the end, shutdown
 * saves the default file while the clips still exist and only then drops places and queue.
 */
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_sysutils.h>
#include <compositing/tav_compositing_hooks.h>
#include <editor/tav_editor_questions.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_preloadclip.h>
#include <editor/tav_preloadloadprogress.h>
#include <editor/tav_preloadspacebase.h>
#include <editor/tav_strict_int.h>
#include <platform/tav_atomic_file.h>
#include <platform/tav_paths.h>
#include <tinyxml.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_widgetregistry.h>

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/filedlg.h>
#include <wx/window.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <sys/stat.h>

namespace {

std::string translated(const std::string& text) {
  const tav_widget_host& host = widget_host();
  return host.translate ? host.translate(text) : text;
}

// Asks the host first and falls back to the top window of wxWidgets; the result is null when there
// is neither, for example without a wxApp.
wxWindow* main_window() {
  const gl_host_hooks& hooks = gl_get_host_hooks();
  if (hooks.main_window != nullptr)
    if (wxWindow* window = hooks.main_window()) return window;
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// The program version that wrote the layers being read, for the layer
// reader's conversion of old files; the hook is restored afterwards.
class t_document_version_scope {
public:
  // The initializer copies the installed hook before the body replaces it. The destructor puts the
  // copy back even when the layer reader throws.
  explicit t_document_version_scope(int version) : saved_(compositing_host().loading_document_version) {
    compositing_host().loading_document_version = [version] { return version; };
  }
  ~t_document_version_scope() { compositing_host().loading_document_version = saved_; }
  t_document_version_scope(const t_document_version_scope&) = delete;
  t_document_version_scope& operator=(const t_document_version_scope&) = delete;

private:
  std::function<int()> saved_;
};

// stat follows symbolic links, so a link to a regular file counts as existing, while a folder does
// not.
bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

tav_preloadbank::t_hooks& tav_preloadbank::hooks() {
  static t_hooks installed;
  return installed;
}

tav_preloadbank::tav_preloadbank()
    : tav_filesaveable("preloadbank", "*.tavpreload", translated("Please Select a Preload File"), false) {
  auto* frame = new tav_button();
  frame->set_bbox(0.01f, 0.01f, 0.99f, 0.99f);
  frame_button = tav_wptr<tav_button>(frame);
  scrollbar = tav_wptr<tav_scrollbar>(new tav_scrollbar());
  // The drawing scrolls by 1 minus the scrollbar's value, so 1.0 starts at the first row.
  scrollbar->set_value(1.0f);
}

tav_preloadbank::~tav_preloadbank() {
  // Without the registry there is nothing to queue deletions with, so the widgets are left alone.
  if (!tav_widgetregistry::exists()) return;
  // Places are queued for deletion last to first; after shutdown the list is already empty and
  // nothing is queued twice.
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    if (*it) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(it->get()));
  places.clear();
  for (tav_widget* child : {static_cast<tav_widget*>(scrollbar.get_or_null()),
                            static_cast<tav_widget*>(frame_button.get_or_null())})
    if (child) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(child));
}

// An index past the end and a place whose widget is gone both give null, so callers need only one
// test.
tav_preloadspacebase* tav_preloadbank::place(size_t index) const {
  return index < places.size() ? places[index].get_or_null() : nullptr;
}

tav_preloadclip* tav_preloadbank::preload_clip(size_t index) const {
  tav_preloadspacebase* p = place(index);
  return p ? p->preload_clip.get_or_null() : nullptr;
}

// Appends to `places` without emptying it, so it expects an empty bank. With 4 rows and 5 columns
// it creates the numbers 1 to 20 at the indexes 0 to 19.
void tav_preloadbank::build_places(int new_rows, int new_cols) {
  rows = new_rows;
  cols = new_cols;
  const long count = static_cast<long>(rows) * cols;
  for (long n = 1; n <= count; ++n) {
    auto* p = new tav_preloadspacebase(static_cast<int>(n));
    places.emplace_back(p);
    p->place_button->set_right(p->preload_clip->width());
    p->place_button->set_bottom(p->preload_clip->height());
  }
}

// The place widgets stay; only the medium of each clip is exchanged for the one named "null".
void tav_preloadbank::clear_all_places() {
  for (const tav_wptr<tav_preloadspacebase>& p : places)
    if (p) p->preload_clip->open_media("null", false);
}

// ---- the file --------------------------------------------------------------------

bool tav_preloadbank::write_preload_file(const std::string& path) {
  TiXmlDocument document(path);
  TiXmlElement root(root_name);
  root.SetAttribute("version", written_version);
  for (size_t i = 0; i < places.size(); ++i) {
    tav_preloadclip* clip = preload_clip(i);
    // Places without media are left out, so a bank with clips only at indexes 0 and 3 writes two
    // descriptions, with place 0 and place 3.
    if (clip == nullptr || !clip->holds_media()) continue;
    TiXmlElement description("clipdescription");
    // The file stores the 0-based index, one less than the number of the place.
    description.SetAttribute("place", static_cast<int>(i));
    clip->write_description(&description);
    root.InsertEndChild(description);
  }
  // InsertEndChild stores a copy, so `root` has to be complete by now; the declaration goes in
  // first because it must open the document.
  document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
  document.InsertEndChild(root);
  TiXmlPrinter printer;
  document.Accept(&printer);
  return tav_write_file_atomically(path, printer.Str());
}

bool tav_preloadbank::save_file(const std::string& path) {
  try {
    // A file that cannot be written fails quietly: the caller reports it.
    last_save_failed = !write_preload_file(path);
    return !last_save_failed;
  } catch (const std::exception& error) {
    report_error((std::string("Could not save preload: ") + error.what()).c_str());
  } catch (...) {
    report_error("Could not save preload");
  }
  return false;
}

// Touches no bank, only `out` and the progress display, so the caller can drop a failed read
// without undoing anything. `out` is reset first and carries nothing over from an earlier file.
bool tav_preloadbank::read_preload_file(const std::string& path, int place_count,
                                        t_preload_file_contents& out, std::string& error) {
  out = t_preload_file_contents();
  TiXmlDocument document;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + " cannot be read";
    return false;
  }
  const bool parsed = document.LoadFile(file);
  // Closed before the result is looked at, so a parse error does not leave the file open.
  std::fclose(file);
  if (!parsed) {
    error = path + " is no XML file (" + document.ErrorDesc() + ", line " +
            std::to_string(document.ErrorRow()) + ")";
    return false;
  }
  TiXmlElement* root = document.RootElement();
  if (root == nullptr || root->ValueStr() != root_name) {
    error = path + " is no preload file (its root element is \"" + (root ? root->ValueStr() : "") + "\")";
    return false;
  }
  // A missing version is accepted and leaves has_version false, whereupon load_file keeps the
  // bank's earlier file_version; a damaged one refuses the whole file.
  if (const char* version = root->Attribute("version")) {
    if (!read_whole_int(version, &out.version)) {
      error = path + " has a damaged version \"" + version + "\"";
      return false;
    }
    out.has_version = true;
  }
  int count = 0;
  for (TiXmlElement* e = root->FirstChildElement("clipdescription"); e;
       e = e->NextSiblingElement("clipdescription"))
    ++count;
  double progress = 0.0;
  for (TiXmlElement* e = root->FirstChildElement("clipdescription"); e;
       e = e->NextSiblingElement("clipdescription")) {
    // Counted before the checks, so left-out descriptions advance the display too: four
    // descriptions give 0.25, 0.5, 0.75 and 1.0. `count` cannot be zero inside this loop.
    progress += 1.0 / count;
    const char* text = e->Attribute("place");
    int place = 0;
    const bool numbered = read_whole_int(text, &place);
    load_progress_set_overall(progress);
    load_progress_set_item(progress);
    load_progress_set_overall_text(wxString::Format("Preload %i", numbered ? place : -1));
    load_progress_set_item_text("-");
    if (!numbered) {
      // The quotes keep an empty attribute, shown as "", apart from a missing one, shown as
      // (none).
      out.rejected_places.push_back(text ? std::string("\"") + text + "\"" : std::string("(none)"));
      continue;
    }
    // A file from a larger bank still loads as far as it fits: with 20 places, 0 to 19 are taken
    // and 20 is only counted.
    if (place < 0 || place >= place_count) {
      ++out.skipped_out_of_range;
      continue;
    }
    // The element belongs to the local document and dies with it on return, hence the owned clone.
    out.descriptions[place] = std::shared_ptr<TiXmlElement>(static_cast<TiXmlElement*>(e->Clone()));
  }
  return true;
}

bool tav_preloadbank::load_file(const std::string& path) {
  if (hooks().show_preload_tab) hooks().show_preload_tab();
  try {
    t_preload_file_contents contents;
    std::string error;
    bool read = false;
    {
      // Shown only when the read takes longer than the configured delay.
      std::unique_ptr<tav_preloadloadprogress> progress;
      // Without a GUI application no window is made. The enclosing block ends right after the
      // read, so the window is gone before an error is reported.
      if (wxTheApp != nullptr && wxTheApp->IsGUI())
        progress = std::make_unique<tav_preloadloadprogress>(main_window(), -1, "Load Progress");
      read = read_preload_file(path, static_cast<int>(places.size()), contents, error);
    }
    if (!read) {
      // Nothing changes: every place keeps what it holds.
      report_error(("Could not load preload: " + error).c_str());
      return false;
    }
    clear_all_places();
    // What an earlier load still had queued was meant for places that are
    // empty now.
    pending_loads.clear();
    // shutdown compares this path with the default one to decide whether to save, so it changes
    // only after a successful read.
    current_file_ = path;
    if (contents.has_version) file_version = contents.version;
    // The empty file name makes apply_next_pending_load use the element.
    for (const auto& entry : contents.descriptions) pending_loads[entry.first] = t_loaditem{"", entry.second};
    // Left-out descriptions are reported, but the rest stays queued and the load counts as
    // successful.
    if (!contents.rejected_places.empty()) {
      std::string list;
      for (const std::string& place : contents.rejected_places) list += (list.empty() ? "" : ", ") + place;
      report_error(
          ("Preload file " + path + ": clip descriptions without a place number were left out: " + list)
              .c_str());
    }
    return true;
  } catch (const std::exception& error) {
    report_error((std::string("Could not load preload: ") + error.what()).c_str());
  } catch (...) {
    report_error("Could not load preload");
  }
  return false;
}

bool tav_preloadbank::apply_next_pending_load() {
  if (pending_loads.empty()) return false;
  const int index = pending_loads.begin()->first;
  // Copied and erased before use, so an entry whose loading throws is not tried again in the next
  // frame. The map's order makes the lowest place index come first.
  const t_loaditem item = pending_loads.begin()->second;
  pending_loads.erase(pending_loads.begin());
  tav_preloadclip* clip = preload_clip(static_cast<size_t>(index));
  // An entry without a clip is used up as well; true only says that the queue was not empty.
  if (clip == nullptr) return true;
  if (!item.file_name.empty()) {
    clip->open_media(item.file_name, false);
  } else if (item.element) {
    apply_description(index, item.element.get());
  }
  return true;
}

void tav_preloadbank::apply_description(int index, TiXmlElement* element) {
  tav_preloadclip* clip = preload_clip(static_cast<size_t>(index));
  if (clip == nullptr) return;
  const int64_t now = hooks().frame_clock_ms ? hooks().frame_clock_ms() : gl_frame_clock_ms();
  // Stays in force until the function ends and so covers load_xml. load_file empties the queue
  // before it changes file_version, so waiting descriptions match the version used here.
  t_document_version_scope version(file_version);
  clip->load_xml(element, static_cast<int>(now));
}

// ---- media import -----------------------------------------------------------------

void tav_preloadbank::open_media_files() {
  if (hooks().show_preload_tab) hooks().show_preload_tab();
  t_dialog_request chooser;
  chooser.kind = tav_dialog_kind::file_open;
  chooser.message = translated("Open Media");
  chooser.title = chooser.message;
  chooser.wildcard = translated("Any media file |*.*");
  chooser.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE;
  chooser.parent = main_window();
  const t_dialog_answer chosen = dialog_seam().ask(chooser);
  if (chosen.result != wxID_OK) return;
  std::vector<std::string> paths = chosen.paths;
  // An answer may carry a single path in `text` instead of the list.
  if (paths.empty() && !chosen.text.empty()) paths.push_back(chosen.text);
  if (paths.empty() || places.empty()) return;

  t_dialog_request question;
  question.kind = tav_dialog_kind::text_entry;
  question.message = translated("Loading the selected files starting at the preload place with the number:") +
                     "\n" + translated("Start loading at preload place:");
  question.title = translated("Start place:");
  question.default_text = "1";
  const t_dialog_answer answer = dialog_seam().ask(question);
  int start = 0;
  // Cancelling, a text that is no whole number and a number outside 1 to the place count all end
  // the import silently, with nothing queued.
  if (answer.result != wxID_OK || !read_whole_int(answer.text.c_str(), &start) || start < 1 ||
      start > static_cast<int>(places.size()))
    return;

  size_t i = 0;
  for (; i < paths.size(); ++i) {
    // The entered number is 1-based: start 3 with four files fills the indexes 2 to 5.
    const size_t index = static_cast<size_t>(start - 1) + i;
    if (index >= places.size()) break;
    // Reuses an entry already waiting for this place; the file name then wins over its
    // description, because it is tested first.
    pending_loads[static_cast<int>(index)].file_name = paths[i];
  }
  // `i` is the number of files queued. With 20 places, start 19 and five files, two are queued and
  // the warning names three.
  if (i < paths.size()) {
    const std::string text =
        wxString::Format(
            wxString::FromUTF8(translated("Warning: file preload larger than application preload, some "
                                          "clips may be missing (%i). Enable more preloads in "
                                          "Settings->User Interface->Preload.")
                                   .c_str()),
            static_cast<int>(paths.size() - i))
            .ToStdString();
    editor_notice(text, translated("Warning"), main_window());
  }
}

// ---- start and end ----------------------------------------------------------------

std::string tav_preloadbank::default_preload_path() {
  return tav_paths::user_data_dir() + "/preload/default.tavpreload";
}

bool tav_preloadbank::load_default_file() {
  const std::string path = default_preload_path();
  // A missing default file is no error; testing here avoids the report load_file would make.
  if (!file_exists(path)) return false;
  return load_file(path);
}

void tav_preloadbank::shutdown() {
  const std::string path = default_preload_path();
  // The folder has to exist before the save below; mode 0700 limits it to the user.
  tav_paths::make_dirs(tav_paths::user_data_dir() + "/preload", 0700);
  // Saves only while the default file is the current one, so a bank loaded from another file does
  // not overwrite it. Both paths are normalized so that different spellings of one path match.
  if (!current_file_.empty() && tav_paths::normalized(current_file_) == tav_paths::normalized(path) &&
      !save_file(path) && last_save_failed)
    report_error(("Could not save preload: " + path).c_str());
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    if (*it && tav_widgetregistry::exists())
      tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(it->get()));
  // Emptied so that the destructor does not queue the same places again.
  places.clear();
  pending_loads.clear();
}
