#include <app/program/tav_show_startup.h>

#include <app/program/tav_app.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <editor/tav_set.h>
#include <editor/tav_showdocument.h>
#include <editor/tav_showmember.h>

#include <memory>

namespace {

std::unique_ptr<tav_showdocument> show_document;
std::unique_ptr<tav_filesaveable_member> set_member;

}  // namespace

void install_show_documents() {
  tav_show_documents& places = tav_show_documents::program();
  if (engine_set) {
    set_member = std::make_unique<tav_filesaveable_member>("set", *engine_set);
    places.install(tav_show_slot::set, set_member.get());
  }
  show_document = std::make_unique<tav_showdocument>();
  show_document->on_document_name = [](const std::string& path) {
    if (tavApp* app = tav_app()) app->set_document_name(path);
  };
  load_show_file = [](const std::string& name) {
    tavApp* app = tav_app();
    if (app && app->main_frame) app->main_frame->load_showfile(name, tav_load_origin::user);
  };
}

void remove_show_documents() {
  load_show_file = [](const std::string&) {};
  tav_show_documents::program().remove(tav_show_slot::set, set_member.get());
  set_member.reset();
  show_document.reset();
}

tav_filesaveable* program_show_document() { return show_document.get(); }
