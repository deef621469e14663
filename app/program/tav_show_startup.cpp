#include <app/program/tav_show_startup.h>

#include <app/program/tav_app.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <editor/tav_editor.h>
#include <editor/tav_packedshow.h>
#include <editor/tav_preloadbank.h>
#include <editor/tav_set.h>
#include <editor/tav_showdocument.h>
#include <editor/tav_showmember.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<tav_filesaveable_member> set_member;
std::unique_ptr<tav_filesaveable_member> preload_member;
// Without an editor (tests) the packed show is a document of its own.
std::unique_ptr<tav_showdocument> own_show_document;

void name_document(const std::string& path) {
  if (tavApp* app = tav_app()) app->set_document_name(path);
}

// Members name themselves in the title as they save or load (the set
// does), under their temporary names: the title names the packed show on
// success and goes back to what it was on failure.
bool packed_show_operation(bool (*operation)(const std::string&, const std::vector<tav_show_member*>&),
                           const std::string& path) {
  tavApp* app = tav_app();
  const std::string before = app ? app->document_name : std::string();
  const bool ok = operation(path, tav_show_documents::program().packing_order());
  name_document(ok ? path : before);
  // A saved show clears the title's "*" until the next change.
  if (ok && app != nullptr && operation == &tav_packedshow::save) app->set_document_saved(true);
  return ok;
}

// The editor's document operations write and read the packed show of the
// documents in the show places.
void install_packed_show_on_editor() {
  tav_editor::packed_show_saver() = [](tav_editor&, const std::string& path) {
    return packed_show_operation(&tav_packedshow::save, path);
  };
  tav_editor::packed_show_loader() = [](tav_editor&, const std::string& path) {
    return packed_show_operation(&tav_packedshow::load, path);
  };
}

void install_member(tav_show_slot slot, std::unique_ptr<tav_filesaveable_member>& member, const char* name,
                    tav_filesaveable* document) {
  if (document == nullptr) return;
  member = std::make_unique<tav_filesaveable_member>(name, *document);
  tav_show_documents::program().install(slot, member.get());
}

void remove_member(tav_show_slot slot, std::unique_ptr<tav_filesaveable_member>& member) {
  tav_show_documents::program().remove(slot, member.get());
  member.reset();
}

}  // namespace

void install_show_documents() {
  install_member(tav_show_slot::set, set_member, "set", engine_set);
  install_member(tav_show_slot::preload, preload_member, "preload bank",
                 engine_editor ? engine_editor->preload_bank() : nullptr);
  if (engine_editor) {
    install_packed_show_on_editor();
  } else {
    own_show_document = std::make_unique<tav_showdocument>();
    own_show_document->on_document_name = name_document;
  }
  load_show_file = [](const std::string& name) {
    if (!name.empty()) std::fprintf(stderr, "show file handed over: %s\n", name.c_str());
    tavApp* app = tav_app();
    if (app && app->main_frame) app->main_frame->load_showfile(name, tav_load_origin::user);
  };
}

void remove_show_documents() {
  load_show_file = [](const std::string&) {};
  tav_editor::packed_show_saver() = nullptr;
  tav_editor::packed_show_loader() = nullptr;
  remove_member(tav_show_slot::preload, preload_member);
  remove_member(tav_show_slot::set, set_member);
  own_show_document.reset();
}

tav_filesaveable* program_show_document() {
  if (engine_editor) return engine_editor;
  return own_show_document.get();
}
