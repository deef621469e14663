/*
 * Gives text buttons their editing by dialog. A mouse event goes to the plain text button first,
 * then the matching event kind opens a dialog through the dialog seam, and a confirmed answer
 * replaces the label and is reported to the linked widget. A dialog left without confirming
 * changes neither the text nor the link's knowledge of it. The fixed-label class just sets its
 * text and alignment on construction.
 */
#include <widgets/tav_editablelabel.h>

#include <app/tav_dialog_seam.h>

#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

namespace {

std::string translated(const char* english) {
  // The host's translate hook, when set, replaces the wxWidgets catalogue lookup.
  if (widget_host().translate) return widget_host().translate(english);
  return std::string(wxGetTranslation(wxString::FromUTF8(english)).utf8_str());
}

}  // namespace

tav_editabletextbutton::tav_editabletextbutton() = default;
tav_editabletextbutton::~tav_editabletextbutton() = default;

void tav_editabletextbutton::handle_event(const t_widget_mouse_event& event) {
  tav_textbutton::handle_event(event);
  if (event.kind != 2) return;
  t_dialog_request request;
  request.kind = tav_dialog_kind::text_entry;
  request.message = translated("Please enter text");
  request.title = translated("Change Text");
  request.default_text = text;
  request.style = wxOK | wxCANCEL | wxCENTRE;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK) return;
  text = answer.text;
  send_to_link(0.0f, text_changed_kind);
}

tav_filenamebutton::tav_filenamebutton(const std::string& file_wildcard)
    : wildcard(file_wildcard), message(translated("Choose a file of type ") + " " + file_wildcard) {}

tav_filenamebutton::~tav_filenamebutton() = default;

void tav_filenamebutton::handle_event(const t_widget_mouse_event& event) {
  tav_textbutton::handle_event(event);
  if (event.kind != 1) return;
  t_dialog_request selector;
  selector.kind = tav_dialog_kind::file_open;
  selector.title = message;
  selector.message = message;
  selector.default_dir = default_dir;
  selector.default_text = default_file;
  selector.wildcard = wildcard;
  const t_dialog_answer chosen = dialog_seam().ask(selector);
  // Cancelling the selector and confirming an empty path take the same route: both lead to the
  // question whether to clear the entry.
  const std::string path = chosen.result == wxID_OK ? chosen.text : std::string();
  if (!path.empty()) {
    text = path;
  } else {
    t_dialog_request question;
    question.kind = tav_dialog_kind::message_box;
    question.message = translated("Clear entry?");
    question.title = translated("Clear entry?");
    // No is the default button, so a hasty Enter keeps the path.
    question.style = wxYES_NO | wxNO_DEFAULT;
    if (dialog_seam().ask(question).result != wxYES) return;
    text.clear();
  }
  send_to_link(0.0f, tav_editabletextbutton::text_changed_kind);
}

tav_fixedlabelbutton::tav_fixedlabelbutton(const char* label) {
  text = label;
  alignment = 1;
}

tav_fixedlabelbutton::~tav_fixedlabelbutton() = default;
