#pragma once
// The yes/no questions and notices of the editor's widgets, asked through
// the dialog seam so that tests answer them from a script.
#include <app/tav_dialog_seam.h>

#include <wx/defs.h>

#include <string>

class wxWindow;

inline bool editor_ask_yes_no(const std::string& message, const std::string& title,
                              wxWindow* parent = nullptr) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.message = message;
  request.title = title;
  request.style = wxYES_NO;
  request.parent = parent;
  const int result = dialog_seam().ask(request).result;
  return result == wxYES || result == wxID_YES;
}

inline void editor_notice(const std::string& message, const std::string& title, wxWindow* parent = nullptr) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::message_box;
  request.message = message;
  request.title = title;
  request.style = wxOK;
  request.parent = parent;
  dialog_seam().ask(request);
}
