#include <app/tav_dialog_seam.h>

#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

namespace {

wxString to_wx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }
std::string from_wx(const wxString& text) { return std::string(text.utf8_str()); }

wxPoint position_of(const t_dialog_request& request) {
  if (request.x < 0 && request.y < 0) return wxDefaultPosition;
  return wxPoint(request.x, request.y);
}

// Maps wxID_* of a message dialog to the wxMessageBox codes callers expect.
int message_box_code(int id) {
  switch (id) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_OK: return wxOK;
    case wxID_HELP: return wxHELP;
    default: return wxCANCEL;
  }
}

class tav_wx_dialogs : public tav_dialog_seam {
public:
  t_dialog_answer ask(const t_dialog_request& request) override {
    t_dialog_answer answer;
    switch (request.kind) {
      case tav_dialog_kind::message_box: {
        wxMessageDialog box(request.parent, to_wx(request.message), to_wx(request.title),
                            request.style ? request.style : wxOK, position_of(request));
        answer.result = message_box_code(box.ShowModal());
        break;
      }
      case tav_dialog_kind::file_open:
      case tav_dialog_kind::file_save: {
        long style = request.style;
        if (style == 0) style = request.kind == tav_dialog_kind::file_open ? wxFD_OPEN : wxFD_SAVE;
        wxFileDialog dialog(
            request.parent, to_wx(request.title), to_wx(request.default_dir), to_wx(request.default_text),
            request.wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : to_wx(request.wildcard),
            style, position_of(request));
        answer.result = dialog.ShowModal();
        if (answer.result == wxID_OK && (style & wxFD_MULTIPLE)) {
          // GetPath asserts on a multiple-selection dialog.
          wxArrayString chosen;
          dialog.GetPaths(chosen);
          for (const wxString& path : chosen) answer.paths.push_back(from_wx(path));
          if (!answer.paths.empty()) answer.text = answer.paths.front();
        } else if (answer.result == wxID_OK) {
          answer.text = from_wx(dialog.GetPath());
        }
        break;
      }
      case tav_dialog_kind::directory: {
        wxDirDialog dialog(request.parent, to_wx(request.title), to_wx(request.default_dir),
                           request.style ? request.style : wxDD_DEFAULT_STYLE, position_of(request));
        answer.result = dialog.ShowModal();
        if (answer.result == wxID_OK) answer.text = from_wx(dialog.GetPath());
        break;
      }
      case tav_dialog_kind::text_entry:
      case tav_dialog_kind::password_entry: {
        long style = request.style ? request.style : wxTextEntryDialogStyle;
        if (request.kind == tav_dialog_kind::password_entry) style |= wxTE_PASSWORD;
        wxTextEntryDialog dialog(request.parent, to_wx(request.message), to_wx(request.title),
                                 to_wx(request.default_text), style, position_of(request));
        answer.result = dialog.ShowModal();
        if (answer.result == wxID_OK) answer.text = from_wx(dialog.GetValue());
        break;
      }
      case tav_dialog_kind::single_choice: {
        wxArrayString items;
        for (const std::string& choice : request.choices) items.Add(to_wx(choice));
        wxSingleChoiceDialog dialog(request.parent, to_wx(request.message), to_wx(request.title), items);
        answer.result = dialog.ShowModal();
        if (answer.result == wxID_OK) {
          answer.selection = dialog.GetSelection();
          answer.text = from_wx(dialog.GetStringSelection());
        }
        break;
      }
      case tav_dialog_kind::modal: answer.result = wxID_CANCEL; break;
    }
    return answer;
  }

  int show_modal(wxDialog& dialog, const t_dialog_request&) override { return dialog.ShowModal(); }
};

tav_wx_dialogs& real_seam() {
  static tav_wx_dialogs seam;
  return seam;
}

tav_dialog_seam* installed_seam = nullptr;

}  // namespace

tav_dialog_seam& dialog_seam() { return installed_seam ? *installed_seam : real_seam(); }

void set_dialog_seam(tav_dialog_seam* seam) { installed_seam = seam; }

t_dialog_answer tav_scripted_dialogs::next_answer(const t_dialog_request& request) {
  asked_.push_back(request);
  if (next_ < answers_.size()) return answers_[next_++];
  ++unexpected_;
  t_dialog_answer cancel;
  cancel.result = request.kind == tav_dialog_kind::message_box ? wxCANCEL : wxID_CANCEL;
  return cancel;
}

t_dialog_answer tav_scripted_dialogs::ask(const t_dialog_request& request) { return next_answer(request); }

int tav_scripted_dialogs::show_modal(wxDialog&, const t_dialog_request& request) {
  t_dialog_request described = request;
  described.kind = tav_dialog_kind::modal;
  return next_answer(described).result;
}
