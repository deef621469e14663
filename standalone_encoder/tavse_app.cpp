/*
 * Opens the encoder window and reads the whole command line before acting on it, so "--run" may
 * stand before, between or after the file names.
 */
#include <app/tav_config.h>
#include <standalone_encoder/tavse_app.h>
#include <standalone_encoder/tavse_frame.h>
#include <wx/scrolwin.h>

#include <string>
#include <vector>

bool tavse_app::OnInit() {
  SetAppName("tav_standaloneencoder");
  frame_ = new tavse_frame();
  SetTopWindow(frame_);
  frame_->task_panel()->SetDropTarget(new tavse_droptarget(frame_));
  frame_->Show(true);

  std::vector<std::string> files;
  bool run = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i].utf8_string();
    if (argument == "--run")
      run = true;
    else if (!argument.empty())
      files.push_back(argument);
  }
  if (!files.empty()) frame_->add_tasks(files, true);
  // Comes after add_tasks(), so that the run finds the files already listed.
  if (run) frame_->run();
  return true;
}
