#pragma once
// Text buttons that owners place inside their own widgets:
//
//   tav_editabletextbutton  a label edited in a text-entry dialog on a double
//                           click
//   tav_filenamebutton      a label holding a file path, chosen in the file
//                           selector on release, or cleared after asking
//   tav_addbutton "+", tav_subtractbutton "-", tav_deletebutton "x",
//   tav_minimizebutton "_"  fixed one-character labels
//
// The editable and file-name buttons send (link index, 0, 0, 9) to their
// linked widget after their text was changed through a dialog. Every
// dialog goes through the dialog seam.
#include <widgets/tav_textbutton.h>

#include <string>

class tav_editabletextbutton : public tav_textbutton {
public:
  static constexpr float text_changed_kind = 9.0f;

  tav_editabletextbutton();
  ~tav_editabletextbutton() override;
  void handle_event(const t_widget_mouse_event& event) override;
};

class tav_filenamebutton : public tav_textbutton {
public:
  explicit tav_filenamebutton(const std::string& file_wildcard);
  ~tav_filenamebutton() override;
  void handle_event(const t_widget_mouse_event& event) override;

  std::string wildcard;
  std::string message;
  std::string default_dir;
  std::string default_file;
};

// A text button with a fixed, centred one-character label.
class tav_fixedlabelbutton : public tav_textbutton {
public:
  explicit tav_fixedlabelbutton(const char* label);
  ~tav_fixedlabelbutton() override;
};

class tav_addbutton : public tav_fixedlabelbutton {
public:
  tav_addbutton() : tav_fixedlabelbutton("+") {}
};
class tav_subtractbutton : public tav_fixedlabelbutton {
public:
  tav_subtractbutton() : tav_fixedlabelbutton("-") {}
};
class tav_deletebutton : public tav_fixedlabelbutton {
public:
  tav_deletebutton() : tav_fixedlabelbutton("x") {}
};
class tav_minimizebutton : public tav_fixedlabelbutton {
public:
  tav_minimizebutton() : tav_fixedlabelbutton("_") {}
};
