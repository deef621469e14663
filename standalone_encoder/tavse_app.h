#pragma once
// The encoder's application object: one window, with the files named on the
// command line added as tasks; "--run" presses Run at once.
#include <wx/app.h>

class tavse_frame;

class tavse_app : public wxApp {
public:
  bool OnInit() override;
  tavse_frame* frame() const { return frame_; }

private:
  tavse_frame* frame_ = nullptr;
};
