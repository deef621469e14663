// The set as a document: the set file with the tracks and the render output
// beside the patches, appending and replacing loads, the start-up set, the
// last-set file and the undo states of the patch list.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <app/tav_singleton.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_render.h>
#include <compositing/tav_track.h>
#include <compositing/tav_trackmanager.h>
#include <editor/tav_set.h>
#include <platform/tav_atomic_file.h>
#include <platform/tav_paths.h>
#include <widgets/tav_widgetregistry.h>

#include <unistd.h>

#include <cstdlib>
#include <exception>

namespace {

void tell_saved(bool saved) {
  if (tav_set::host().set_document_saved) tav_set::host().set_document_saved(saved);
}

void tell_name(const std::string& path) {
  if (tav_set::host().set_document_name) tav_set::host().set_document_name(path);
}

// The safety copy of "Load Set": a new unique file in the temporary folder,
// removed when this goes.
class t_safety_copy {
public:
  t_safety_copy() {
    const char* tmp = std::getenv("TMPDIR");
    // mkstemp overwrites the six X's in place, so pattern ends up holding the real name. An unset
    // or empty TMPDIR falls back to /tmp; on failure path_ stays empty, which open_file_replace
    // tests before it goes on.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavsetXXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd >= 0) {
      close(fd);
      path_ = pattern;
    }
  }
  ~t_safety_copy() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  t_safety_copy(const t_safety_copy&) = delete;
  t_safety_copy& operator=(const t_safety_copy&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace

std::string tav_set::last_set_path() { return tav_paths::user_data_dir() + "/.lastset.tvs"; }

// ---- Saving ------------------------------------------------------------------------

bool tav_set::save_to_file(const std::string& path) {
  if (!write_set_file(path)) return false;
  tell_name(path);
  tell_saved(true);
  return true;
}

// Builds the whole document in memory before touching the file, so a null track or patch, thrown
// as text and caught below, leaves the file at path as it was.
bool tav_set::write_set_file(const std::string& path) {
  t_main_context_scope context;
  try {
    TiXmlDocument document(path.c_str());
    TiXmlElement environment("Environment");
    TiXmlElement tracks("Tracks");
    if (tav_trackmanager* manager = tav_trackmanager::instance)
      for (unsigned i = 0; i < manager->track_count(); ++i) {
        tav_wptr<tav_track> track = manager->track(static_cast<int>(i));
        if (!track) throw "Null pointer";
        track->save_xml(&tracks);
      }
    TiXmlElement render("Render");
    if (tav_render::instance) tav_render::instance->save_xml(&render);
    // TinyXML's InsertEndChild stores a copy, so each element must be complete before it goes into
    // its parent: tracks and render first, then environment, then root.
    environment.InsertEndChild(tracks);
    environment.InsertEndChild(render);
    TiXmlElement root(root_name);
    root.InsertEndChild(environment);
    document.InsertEndChild(root);
    for (const tav_wptr<tav_patch>& p : patches) {
      if (!p) throw "Null pointer";
      p->save_into(&document);
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    if (!tav_write_file_atomically(path, printer.Str())) return false;
  } catch (...) {
    report_error("Cannot save set");
    return false;
  }
  return true;
}

bool tav_set::save_file(const std::string& path) { return save_to_file(path); }

// ---- Loading -----------------------------------------------------------------------

const TiXmlElement* tav_set::set_root(const TiXmlDocument& document, bool quiet) {
  const TiXmlElement* root = document.FirstChildElement(root_name);
  if (root == nullptr && !quiet)
    report_error((std::string("Version should be ") + root_name + " element not found\n" +
                  "Cannot load set, maybe wrong version?")
                     .c_str());
  return root;
}

// Succeeds only when the file parses and holds the root element, so callers may dereference
// set_root on the same document without a test.
bool tav_set::parse_set_file(const std::string& path, TiXmlDocument& document, bool quiet) {
  if (!document.LoadFile(path.c_str())) {
    if (!quiet) report_error(("Cannot load set: " + std::string(document.ErrorDesc())).c_str());
    return false;
  }
  return set_root(document, quiet) != nullptr;
}

tav_wptr<tav_patch> tav_set::new_patch_from(const TiXmlElement& element) {
  tav_wptr<tav_patch> p(new tav_patch);
  // Listed before loading: if load_xml throws, clear_patches can still find and delete the patch.
  // The element is copied because load_xml gets a non-const pointer while the source is const
  // here.
  patches.push_back(p);
  TiXmlElement copy(element);
  p->load_xml(&copy, static_cast<int>(gl_frame_clock_ms()));
  return p;
}

void tav_set::append_document(const TiXmlElement& root) {
  // A set without patches ends here: its tracks and render settings are ignored too, and no undo
  // state is pushed.
  if (root.FirstChildElement(tav_patch::element_name) == nullptr) return;
  for (const TiXmlElement* e = root.FirstChildElement(tav_patch::element_name); e;
       e = e->NextSiblingElement(tav_patch::element_name))
    new_patch_from(*e);
  if (const TiXmlElement* environment = root.FirstChildElement("Environment")) {
    const TiXmlElement* tracks = environment->FirstChildElement("Tracks");
    const TiXmlElement* e = tracks ? tracks->FirstChildElement("Track") : nullptr;
    if (tav_trackmanager* manager = tav_trackmanager::instance) {
      // Track elements are matched to existing tracks by position and no track is created: with
      // four tracks and two elements, tracks 0 and 1 are loaded while 2 and 3 keep their settings.
      for (unsigned i = 0; e != nullptr && i < manager->track_count(); ++i, e = e->NextSiblingElement()) {
        TiXmlElement copy(*e);
        if (tav_wptr<tav_track> track = manager->track(static_cast<int>(i)))
          track->load_xml(&copy, static_cast<int>(gl_frame_clock_ms()));
      }
    }
    const TiXmlElement* render = environment->FirstChildElement("Render");
    const TiXmlElement* settings = render ? render->FirstChildElement() : nullptr;
    if (settings && tav_render::instance) {
      TiXmlElement copy(*settings);
      tav_render::instance->load_xml(&copy, static_cast<int>(gl_frame_clock_ms()));
    }
  }
  // New patches stand behind the old ones: with three present, two loaded ones get indices 3 and
  // 4.
  renumber_patches();
  push_undo_state();
  if (tav_render::instance) tav_render::instance->recompile = true;
}

// Adds to the present patches; a caller that wants a replacement must clear them first, as
// open_file_replace does. Only the last-set file is read quietly, since it may not have been
// written yet.
bool tav_set::load_from_file(const std::string& path) {
  t_main_context_scope context;
  tell_saved(true);
  TiXmlDocument document;
  if (!parse_set_file(path, document, path == last_set_path())) return false;
  append_document(*set_root(document, true));
  return true;
}

bool tav_set::load_file(const std::string& path) {
  t_main_context_scope context;
  TiXmlDocument document;
  // Parsed before the list is cleared, so a file that cannot be read leaves the present patches in
  // place.
  if (!parse_set_file(path, document, false)) return false;
  clear_patches();
  tell_saved(true);
  append_document(*set_root(document, true));
  set_current_path(path);
  tell_name(path);
  return true;
}

bool tav_set::open_file_append() {
  const std::string previous = current_path();
  if (!run_file_dialog(true, false)) return false;
  if (load_from_file(current_path())) return true;
  // A refused file must not become the target of the next "Save Set".
  set_current_path(previous);
  return false;
}

bool tav_set::open_file_replace() {
  t_safety_copy copy;
  // Written without becoming the show's document: the title must not name
  // a temporary file, nor the show pass for saved.
  if (copy.path().empty() || !write_set_file(copy.path())) {
    report_error("Cannot write the safety copy of the set: Load Set is not carried out");
    return false;
  }
  const std::string previous = current_path();
  if (!run_file_dialog(true, false)) return false;
  TiXmlDocument document;
  if (!parse_set_file(current_path(), document, false)) {
    set_current_path(previous);
    return false;
  }
  try {
    t_main_context_scope context;
    clear_patches();
    tell_saved(true);
    append_document(*set_root(document, true));
    tell_name(current_path());
    return true;
  } catch (...) {
    report_error("Cannot load set: the previous set is restored");
  }
  // Loading may have stopped halfway with some new patches listed. load_from_file appends, so they
  // must go before the safety copy is read.
  clear_patches();
  load_from_file(copy.path());
  return false;
}

void tav_set::clear_patches() {
  std::vector<tav_wptr<tav_patch>> doomed;
  // The member list is emptied first, so code run by a patch's destructor sees no half-deleted
  // list. Patches go last to first, and entries whose patch no longer exists are skipped.
  doomed.swap(patches);
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
    if (tav_patch* p = it->get_or_null()) delete p;
  renumber_patches();
}

// Makes each patch's index equal its place in the list and throws on a null entry. It also marks
// the document unsaved, even for an empty list, which is why load_file calls tell_saved(true)
// after clear_patches and not before.
void tav_set::renumber_patches() {
  for (size_t i = 0; i < patches.size(); ++i) {
    if (!patches[i]) throw "Null pointer";
    patches[i]->set_index_in_set(static_cast<int>(i));
  }
  tell_saved(false);
}

// ---- Start-up and shutdown -----------------------------------------------------------

void tav_set::load_startup_set() {
  tav_singleton_hold<tav_config> config;
  // Type 1, also the default, loads the last set; 2 loads the configured path unless it is empty;
  // other values load nothing.
  const int type = config->get_int("/windows/defaultset/", "type", 1);
  if (type == 1) {
    load_from_file(last_set_path());
  } else if (type == 2) {
    const std::string path = config->get_string("/windows/defaultset/", "defaultsetpath", "");
    if (!path.empty()) load_from_file(path);
  }
}

void tav_set::autosave_last_set() {
  tav_singleton_hold<tav_config> config;
  // Only type 1 reads the last-set file at start-up, so under other types the file is left as it
  // is.
  if (config->get_int("/windows/defaultset/", "type", 1) != 1) return;
  tav_paths::make_dirs(tav_paths::user_data_dir(), 0700);
  if (!save_to_file(last_set_path())) report_error(("Cannot save the last set " + last_set_path()).c_str());
}

// ---- Undo states ---------------------------------------------------------------------

TiXmlDocument tav_set::build_patch_document() {
  TiXmlDocument document;
  document.InsertEndChild(TiXmlElement(root_name));
  for (const tav_wptr<tav_patch>& p : patches) {
    if (!p) throw "Null pointer";
    p->save_into(&document);
  }
  return document;
}

// Without the root element the present patches stay. Otherwise the list is rebuilt from new
// objects, so pointers to the old patches do not survive. Unlike append_document, this pushes no
// undo state.
void tav_set::apply_patch_document(const TiXmlDocument& document) {
  const TiXmlElement* root = document.FirstChildElement(root_name);
  if (root == nullptr) return;
  t_main_context_scope context;
  clear_patches();
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) new_patch_from(*e);
  renumber_patches();
}

void tav_set::push_undo_state() { push_state(this); }

void tav_set::undo() { undo_step(); }
void tav_set::redo() { redo_step(); }
