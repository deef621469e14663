// The log window under a real display: worker lines wait in its queue until
// the main thread flushes it.
#include <app/tav_errors.h>
#include <app/tav_logwindow.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using GLLogWindow = tav_gl_test;

// A log window whose previous target is the scope's capture; taken down
// again without deleting the capture, which the scope owns.
class window_scope {
public:
  // Building the log window also makes it the active target, with the scope's capture as its
  // previous one. The tav_log_scope must therefore be declared first, so that it is also destroyed
  // last.
  window_scope(tav_log_scope& scope, wxWindow* parent) : scope_(scope) {
    window_ = new tav_logwindow(parent);
  }
  ~window_scope() {
    // The capture becomes active first, so the log window is no longer in use when it is deleted.
    // A chained wxWidgets log deletes its old target in its destructor; without DetachOldLog the
    // capture would be deleted here and again by the scope.
    wxLog* active = install_log_target(&scope_.capture());
    EXPECT_EQ(active, window_);
    window_->DetachOldLog();
    delete window_;
    EXPECT_EQ(tav_logwindow::instance(), nullptr);
    EXPECT_EQ(log_receiver(), nullptr);
  }
  tav_logwindow* operator->() const { return window_; }
  tav_logwindow* get() const { return window_; }

private:
  tav_log_scope& scope_;
  tav_logwindow* window_ = nullptr;
};

// Joins before it returns, so that all lines are in the queue by then and the counts that follow
// don't depend on timing.
void log_from_worker(int count) {
  std::thread worker([count] {
    for (int i = 0; i < count; ++i) log_message("worker line %d", i);
  });
  worker.join();
}

}  // namespace

TEST_F(GLLogWindow, IsPlacedHiddenAndInstalled) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  EXPECT_EQ(tav_logwindow::instance(), window.get());
  EXPECT_EQ(log_receiver(), window.get());
  wxFrame* log_frame = window->GetFrame();
  ASSERT_NE(log_frame, nullptr);
  // The window collects from the start but stays out of sight until something shows it.
  EXPECT_FALSE(log_frame->IsShown());
  EXPECT_EQ(log_frame->GetTitle(), "TAV Log Window");
  EXPECT_EQ(log_frame->GetSize(), wxSize(600, 400));
}

TEST_F(GLLogWindow, WorkerLinesAreCappedAt999AndAClosingLine) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  log_from_worker(1500);
  // The cap is not applied when a line is queued: all 1500 wait here, and the flush decides what
  // is shown.
  EXPECT_EQ(window->pending_count(), 1500u);
  EXPECT_TRUE(scope.capture().lines().empty()) << "a worker line reached a window";

  window->flush_pending();
  std::vector<std::string> lines = scope.capture().texts(wxLOG_Status);
  // 999 worker lines plus the closing line make 1000; the other 501 are never shown.
  ASSERT_EQ(lines.size(), 1000u);
  for (int i = 0; i < 999; ++i) ASSERT_EQ(lines[i], "worker line " + std::to_string(i));
  EXPECT_EQ(lines[999], "--- last entry, stop logging after 1000 entries");

  window->flush_pending();  // the rest is dropped the next frame
  EXPECT_EQ(window->pending_count(), 0u);
  EXPECT_EQ(scope.capture().texts(wxLOG_Status).size(), 1000u);

  // The limit holds across flushes, not per frame: three new lines are taken from the queue and
  // dropped, and no second closing line appears.
  log_from_worker(3);
  window->flush_pending();
  EXPECT_EQ(window->pending_count(), 0u);
  EXPECT_EQ(scope.capture().texts(wxLOG_Status).size(), 1000u);

  log_message("main thread %s", "still shown");  // never counted or limited
  lines = scope.capture().texts(wxLOG_Status);
  EXPECT_EQ(lines.back(), "main thread still shown");
}

TEST_F(GLLogWindow, QueuedLinesKeepTheirOrderAcrossFrames) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  log_from_worker(5);
  log_message("main line");  // shown at once, ahead of the queued ones
  window->flush_pending();
  log_from_worker(2);
  window->flush_pending();
  EXPECT_EQ(scope.capture().texts(wxLOG_Status),
            (std::vector<std::string>{"main line", "worker line 0", "worker line 1", "worker line 2",
                                      "worker line 3", "worker line 4", "worker line 0", "worker line 1"}));
  // Five and two queued lines make 7; the main thread's line did not pass through the queue and is
  // not counted.
  EXPECT_EQ(window->flushed_count(), 7);
}

TEST_F(GLLogWindow, WorkerReportsWaitForTheMainThread) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  std::thread worker([] { report_error("decoder failed"); });
  worker.join();
  EXPECT_TRUE(scope.capture().lines().empty());
  // The counting happens at once on the worker thread; only the showing waits for the flush.
  EXPECT_EQ(scope.config().get_int("/stability/", "allerrcount", -1), 1);
  window->flush_pending();
  // The queue keeps the level with the text, so the line still arrives as an error and not as a
  // status line.
  EXPECT_EQ(scope.capture().texts(wxLOG_Error), std::vector<std::string>{"decoder failed"});
}

TEST_F(GLLogWindow, ConcurrentWorkersLoseNoLine) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  std::vector<std::thread> workers;
  // 4 times 200 is 800 lines, below the cap of 999, so a shortfall can only mean a lost line.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log_message("t%d %d", t, i);
    });
  // These flushes may overlap with the workers still adding lines. The flush after the joins
  // collects what they left, since nobody adds to the queue any more.
  for (int round = 0; round < 20; ++round) window->flush_pending();
  for (std::thread& worker : workers) worker.join();
  window->flush_pending();
  EXPECT_EQ(scope.capture().texts(wxLOG_Status).size(), 800u);
  EXPECT_EQ(window->pending_count(), 0u);
}

TEST_F(GLLogWindow, LeveledLinesShowAndRaise) {
  tav_log_scope scope;
  window_scope window(scope, frame());
  scope.config().set_int("/stability/", "loglevel", 1);
  // Digit 2 is not below user level 1, so the line is dropped and the frame stays hidden.
  window->add_leveled_line("loglevel2hidden");
  EXPECT_TRUE(scope.capture().lines().empty());
  EXPECT_FALSE(window->GetFrame()->IsShown());
  // Goes in through the free function this time: the window is the registered receiver, and digit
  // 0 makes it show its frame.
  log_leveled_line("loglevel0Projector lost");
  EXPECT_EQ(scope.capture().texts(wxLOG_Status), std::vector<std::string>{"Projector lost"});
  EXPECT_TRUE(window->GetFrame()->IsShown());
  window->Show(false);

  // The next check compares the whole list, so the earlier line has to go.
  scope.capture().clear();
  scope.config().set_int("/stability/", "loglevel", 2);
  // Nothing follows the digit, yet the line is shown: at user level 2 it gives an empty line
  // rather than none.
  window->add_leveled_line("loglevel1");
  window->add_leveled_line("loglevelXy");
  EXPECT_EQ(scope.capture().texts(wxLOG_Status), (std::vector<std::string>{"", "ERROR: malformed loglevel"}));
  EXPECT_EQ(window->flushed_count(), 0);  // direct, not through the queue
}
