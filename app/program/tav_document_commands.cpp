/*
 * Carries out menu commands by id on the editor, its preload bank, the media cache and the undo
 * history. run_document_command tries its own ids first and passes the rest to
 * run_preload_command, whose false means that neither knows the id. True says only that the id was
 * recognised: it is returned as well when the object is absent, the dialog was cancelled or the
 * save failed.
 */
#include <app/program/tav_document_commands.h>

#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_menu_model.h>
#include <app/tav_errors.h>
#include <editor/tav_editor.h>
#include <editor/tav_preloadbank.h>
#include <media/tav_globalmediacache.h>
#include <widgets/tav_undoable.h>

namespace {

// Entered whether or not the dialog was confirmed: after a cancel the file
// from before moves to the top again.
void remember_current_file(tavFrame& frame, const tav_filesaveable& document) {
  frame.add_recent_file(wxString::FromUTF8(document.current_path()));
}

bool run_preload_command(int id) {
  tav_preloadbank* bank = engine_editor ? engine_editor->preload_bank() : nullptr;
  switch (id) {
    case id_load_preload:
      if (bank) bank->load_with_dialog(false);
      return true;
    case id_save_preload:
    case id_save_preload_as:
      if (bank == nullptr) return true;
      // A cancelled dialog is no failure; a file that could not be written is.
      bank->last_save_failed = false;
      // Both ways of saving are judged by last_save_failed, cleared just above so that an earlier
      // failure is not reported again after a cancel.
      if (id == id_save_preload)
        bank->save(true);
      else
        bank->save_as();
      if (bank->last_save_failed) report_error(("Could not save preload: " + bank->current_path()).c_str());
      return true;
    case id_clear_preload:
      if (bank) bank->clear_all_places();
      return true;
    case id_import_clips:
      if (bank) bank->open_media_files();
      return true;
    default: return false;
  }
}

}  // namespace

bool run_document_command(tavFrame& frame, int id) {
  tav_editor* editor = engine_editor;
  switch (id) {
    case id_load:
      if (editor) {
        editor->load_with_dialog(false);
        remember_current_file(frame, *editor);
      }
      return true;
    case id_save:
      if (editor) editor->save(true);
      return true;
    case id_save_as:
      if (editor) {
        editor->save_as();
        remember_current_file(frame, *editor);
      }
      return true;
    case id_open_movie:
      if (tav_globalmediacache* cache = tav_globalmediacache::instance()) {
        // The cache works without an editor; only the switch to the live editor tab needs one, and
        // it happens whatever became of the dialog.
        cache->load_with_dialog(false);
        if (editor) editor->show_live_editor_tab();
      }
      return true;
    case id_go_kiosk:
      if (editor) editor->enter_kiosk_mode();
      return true;
    case id_undo: undo_last_change(); return true;
    case id_redo: redo_last_change(); return true;
    case id_load_keystone:
      if (editor) editor->keystone_open();
      return true;
    case id_save_keystone:
      if (editor) editor->keystone_save(true);
      return true;
    case id_save_keystone_as:
      if (editor) editor->keystone_save_as();
      return true;
    // For example, id_save_preload_as has no case here: it arrives at the bank's save_as and comes
    // back true.
    default: return run_preload_command(id);
  }
}
