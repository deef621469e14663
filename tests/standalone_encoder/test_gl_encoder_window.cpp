// The task window in this process, its dialogs answered by the scripted
// seam: tasks come in by Open and by drop, run to "Ready", and errors show.
#include <app/tav_dialog_seam.h>
#include <gtest/gtest.h>
#include <standalone_encoder/tavse_compressthread.h>
#include <standalone_encoder/tavse_encoder.h>
#include <standalone_encoder/tavse_frame.h>
#include <tests/support/tav_gl_fixture.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include <chrono>
#include <functional>
#include <thread>

#include "encoder_test_support.h"

namespace {

// Stands in for the main loop, which does not run in a test: it dispatches window events, delivers
// queued ones and does idle work before asking done. The 5 ms sleep keeps the wait from using a
// whole core. Returns false once the timeout has passed, so callers that depend on the condition
// must assert the result.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ProcessEvent runs the handler before it returns, so callers can check its effects at once. A
// dialog the handler opens must therefore have its answer pushed beforehand.
void send(wxWindow* target, wxEventType type, int id) {
  wxCommandEvent event(type, id);
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
}

// HOME points into the temporary folder, so the settings file the window saves lands there and not
// in the user's home. The member order matters: home and config are both initialised from dir. The
// scripted dialogs are shared by the whole process and are cleared before and after each test, so
// no answer or record leaks into the next one.
class GLEncoderWindow : public ::testing::Test {
protected:
  GLEncoderWindow() : home("HOME", dir.path()), config(dir.file("config")) {
    tav_ensure_wx_app();
    tav_test::dialogs().clear();
    odd = dir.file("odd.mkv");
    good = dir.file("good.mkv");
    EXPECT_TRUE(encoder_test::make_movie(odd, 638, 480, 2));
    EXPECT_TRUE(encoder_test::make_movie(good, 64, 48, 60));
    const uint8_t colour[4] = {10, 200, 30, 255};
    picture = dir.file("still.png");
    EXPECT_TRUE(encoder_test::make_picture(picture, 16, 16, colour));
  }
  ~GLEncoderWindow() override { tav_test::dialogs().clear(); }

  tav_test::temp_dir dir;
  tav_test::scoped_env home;
  encoder_test::config_scope config;
  std::string odd;
  std::string good;
  std::string picture;
};

TEST_F(GLEncoderWindow, OpenDropRunShowErrorsAndRememberSettings) {
  // The window is not deleted by the test; Destroy at the end hands that to wxWidgets. Likewise
  // the panel takes ownership of the drop target.
  auto* frame = new tavse_frame();
  frame->task_panel()->SetDropTarget(new tavse_droptarget(frame));
  frame->Show();
  frame->thread().idle_step = std::chrono::milliseconds(10);
  EXPECT_EQ(frame->GetTitle(), "Tavoscope Standalone Video Encoder");
  EXPECT_EQ(frame->status_field(1), "Idle");
  // Compares just the beginning, since the number of cores differs between machines.
  EXPECT_EQ(frame->status_field(2).rfind("CPU Cores: ", 0), 0u);

  // Open: two movies at once; the one whose size needs it becomes Lossless.
  t_dialog_answer chosen;
  chosen.result = wxID_OK;
  chosen.paths = {odd, good};
  tav_test::dialogs().push(chosen);
  send(frame, wxEVT_MENU, id_open_video);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].kind, tav_dialog_kind::file_open);
  EXPECT_EQ(tav_test::dialogs().asked()[0].wildcard, "*");
  // Drop: the same odd movie and a picture, not probed.
  auto* drop = static_cast<wxFileDropTarget*>(frame->task_panel()->GetDropTarget());
  wxArrayString dropped;
  dropped.Add(odd);
  dropped.Add(picture);
  EXPECT_TRUE(drop->OnDropFiles(0, 0, dropped));

  // copy() gives a snapshot, so it has to be taken again after the run. Its order is that of
  // adding: opened odd, opened good, dropped odd, picture.
  auto tasks = frame->tasks().copy();
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0].quality, quality_lossless);
  EXPECT_EQ(tasks[1].quality, quality_fast);
  EXPECT_EQ(tasks[2].quality, quality_fast) << "a drop is not probed";
  ASSERT_EQ(frame->rows().size(), 4u);
  // Row 1 is a movie, which brings its own frame rate, so its choice is empty and disabled. Row 3
  // is a picture and offers a rate.
  EXPECT_FALSE(frame->rows()[1].fps->IsEnabled());
  EXPECT_EQ(frame->rows()[1].fps->GetCount(), 0u);
  EXPECT_TRUE(frame->rows()[3].fps->IsEnabled());
  EXPECT_EQ(frame->rows()[3].fps->GetStringSelection(), "30");

  // Set Cache Path.
  tav_test::dialogs().push(wxID_OK, dir.file("movies-cache"));
  send(frame, wxEVT_MENU, id_set_cache_path);
  // The answer had no trailing slash; the window adds it before storing the path, here and in the
  // configuration.
  EXPECT_EQ(frame->cache_path(), dir.file("movies-cache/"));
  EXPECT_EQ(config->get_string("/filecache/", "abspath", ""), dir.file("movies-cache/"));

  // Run with errors shown: the dropped odd movie fails, the rest finish.
  frame->set_show_errors(true);
  // One answer is enough, because one of the four tasks is expected to fail.
  tav_test::dialogs().push(wxOK);
  send(frame, wxEVT_BUTTON, id_run);
  EXPECT_EQ(frame->status_field(1), "Running");
  ASSERT_TRUE(pump_until([&] { return frame->status_field(1) == "Paused"; }));
  tasks = frame->tasks().copy();
  EXPECT_EQ(tasks[0].state, state_ready);
  EXPECT_EQ(tasks[1].state, state_ready);
  EXPECT_EQ(tasks[2].state, state_error);
  EXPECT_EQ(tasks[3].state, state_ready);
  EXPECT_FALSE(frame->tasks().running);
  const auto& asked = tav_test::dialogs().asked();
  // The list still holds the two earlier questions, Open and Set Cache Path, so the error message
  // is entry 2.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].kind, tav_dialog_kind::message_box);
  EXPECT_EQ(asked[2].title, "Message");
  EXPECT_EQ(asked[2].message, tavse_text::not_multiple_of_four);
  // The movie has 60 frames, so its second block starts at frame 50 and holds the last ten.
  EXPECT_TRUE(tav_test::file_exists(dir.file("movies-cache/goodmkv/__50.tvc")));
  EXPECT_TRUE(tav_test::file_exists(dir.file("movies-cache/oddmkv/__0.tvc")));
  // The picture's block goes to a cache folder beside the picture and not under the chosen cache
  // path.
  EXPECT_TRUE(tav_test::file_exists(dir.file("cache/stillpng/__0.tvc")));
  ASSERT_EQ(frame->rows().size(), 4u);
  EXPECT_EQ(frame->rows()[2].status->GetStringSelection(), "Error");
  EXPECT_EQ(frame->rows()[2].remaining->GetLabel(), "No time");
  EXPECT_EQ(frame->rows()[1].status->GetStringSelection(), "Ready");

  // Setting a failed task back to Waiting, as Lossless, makes the next Run
  // convert it; other rows keep their states.
  frame->rows()[2].quality->SetSelection(quality_lossless);
  frame->rows()[2].status->SetSelection(state_waiting);
  send(frame->rows()[2].status, wxEVT_CHOICE, frame->rows()[2].status->GetId());
  EXPECT_EQ(frame->tasks().copy()[2].state, state_waiting);
  EXPECT_EQ(frame->tasks().copy()[2].quality, quality_lossless);
  EXPECT_EQ(frame->tasks().copy()[1].state, state_ready);
  send(frame, wxEVT_BUTTON, id_run);
  // The status still reads "Paused" from the first run until the thread
  // takes the task: wait for the task itself.
  ASSERT_TRUE(pump_until(
      [&] { return frame->tasks().copy()[2].state == state_ready && frame->status_field(1) == "Paused"; }));
  EXPECT_EQ(frame->tasks().copy()[2].state, state_ready);
  // The second run raised no dialog that lacked a scripted answer.
  EXPECT_EQ(tav_test::dialogs().unexpected(), 0);

  // Destroy merely schedules a top-level window for deletion, which happens during idle work. The
  // events are pumped until the window is gone, and the settings file is read after that.
  frame->Destroy();
  pump_until([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10));
  const std::string settings = tav_test::read_file(dir.file(".tav_standaloneencoder"));
  EXPECT_NE(settings.find("cachepath=" + dir.file("movies-cache/")), std::string::npos) << settings;
  EXPECT_NE(settings.find("showerr=1"), std::string::npos) << settings;
}

// "Pause" while a task runs cancels it, and the window shows it as Error.
TEST_F(GLEncoderWindow, PauseCancelsTheRunningTask) {
  const std::string long_movie = dir.file("long.mkv");
  // 600 larger frames keep the task busy long enough for the test to see it running and press
  // Pause.
  ASSERT_TRUE(encoder_test::make_movie(long_movie, 320, 240, 600));
  auto* frame = new tavse_frame();
  frame->thread().idle_step = std::chrono::milliseconds(10);
  frame->tasks().set_cache_path(dir.file("c/"));
  frame->add_tasks({long_movie}, true);
  send(frame, wxEVT_BUTTON, id_run);
  // Pausing before the task has started would find nothing to cancel, so the test waits for the
  // running state first.
  ASSERT_TRUE(pump_until([&] { return frame->tasks().copy()[0].state == state_running; }));
  send(frame, wxEVT_BUTTON, id_pause);
  // The status field changes within the button handler, while the encoding thread notices the
  // cancellation later. That is why the task's state is waited for and not checked at once.
  EXPECT_EQ(frame->status_field(1), "Paused");
  ASSERT_TRUE(pump_until([&] { return frame->tasks().copy()[0].state == state_error; }));
  // Checks the beginning alone, so the test does not depend on which stage the cancellation
  // reached.
  EXPECT_EQ(frame->tasks().last_error().rfind("User canceled", 0), 0u) << frame->tasks().last_error();
  EXPECT_TRUE(tav_test::dialogs().asked().empty()) << "errors are not shown unless asked for";
  frame->Destroy();
  pump_until([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10));
}

}  // namespace
