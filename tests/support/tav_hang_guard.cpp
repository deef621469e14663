// Run-wide guards against a test that never ends (see tav_hang_guard.h).
#include <tests/support/tav_hang_guard.h>

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tav_hang_guard {
namespace {

using steady = std::chrono::steady_clock;

// ---- Test time limit -------------------------------------------------------

class watchdog {
public:
  // Does nothing while a thread exists. After stop has joined the old thread a new one can be
  // started, which a repeated run depends on.
  void start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
      armed_ = false;
    }
    // Waking and joining happen outside the lock, because run must take the mutex to see stop_;
    // joining while holding it would deadlock.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void arm(const std::string& test) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      test_ = test;
      limit_ = default_test_limit;
      deadline_ = steady::now() + limit_;
      armed_ = true;
    }
    // Wakes run, which may be waiting with no deadline at all or on an older one, so that it picks
    // up the new time.
    wake_.notify_all();
  }
  void disarm() {
    std::lock_guard<std::mutex> guard(mutex_);
    // No wake-up is needed: run may sleep on to the old deadline, but then finds armed_ false and
    // goes back to waiting.
    armed_ = false;
  }
  // Also arms the dog: a death test's child hears no test events.
  void set_limit(const std::string& test, std::chrono::milliseconds limit) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      test_ = test;
      limit_ = limit;
      // The limit counts from this call, not from the start of the test: 60 s set after 100 s lets
      // the test run to 160 s.
      deadline_ = steady::now() + limit;
      armed_ = true;
    }
    wake_.notify_all();
  }

private:
  // Body of the watchdog thread. It holds the mutex except while waiting, so each pass sees a
  // consistent set of armed_, stop_ and deadline_.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, deadline_) != std::cv_status::timeout) continue;
      // Between the timeout and getting the mutex back, the test may have ended or a new one been
      // armed with a later deadline, so everything is checked again before the process is ended.
      if (!armed_ || stop_ || steady::now() < deadline_) continue;
      std::fprintf(stderr, "\n%s ran longer than %lld ms and was stopped so the run cannot hang\n",
                   test_.c_str(), static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      // The stuck test cannot be interrupted from this thread, so the whole process ends and the
      // remaining tests do not run.
      std::abort();
    }
  }

  // Guards the flags, test name, limit and deadline below, which the test's thread writes and the
  // watchdog thread reads.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  bool armed_ = false;
  std::string test_;
  std::chrono::milliseconds limit_ = default_test_limit;
  steady::time_point deadline_;
};

// The object is never deleted, so no static destructor can meet a thread that is still joinable,
// which would terminate the process.
watchdog& the_watchdog() {
  static watchdog* dog = new watchdog();  // used up to the last listener call
  return *dog;
}

// ---- Modal dialogs -----------------------------------------------------------

std::chrono::milliseconds modal_limit = default_modal_limit;

// One-shot timer for one open dialog. It does not own the dialog; modal_watch drops the timer when
// the dialog leaves its modal state, so the pointer is not used after that.
class modal_deadline : public wxTimer {
public:
  explicit modal_deadline(wxDialog* dialog) : dialog_(dialog) {}
  void Notify() override {
    if (!dialog_->IsModal()) return;
    ADD_FAILURE() << "the modal dialog \"" << dialog_->GetTitle().utf8_str() << "\" was still open after "
                  << modal_limit.count() << " ms and was closed so the run cannot hang";
    dialog_->EndModal(wxID_CANCEL);
  }

private:
  wxDialog* dialog_;
};

class modal_watch : public wxModalDialogHook {
protected:
  int Enter(wxDialog* dialog) override {
    auto deadline = std::make_unique<modal_deadline>(dialog);
    // The limit is read as the dialog opens, so set_modal_limit has to be called before ShowModal
    // to affect it. Nested dialogs each get their own timer in the map.
    deadline->StartOnce(static_cast<int>(modal_limit.count()));
    deadlines_[dialog] = std::move(deadline);
    return wxID_NONE;  // the dialog runs as usual
  }
  // Erasing the entry destroys the timer, which also stops it, so a dialog closed in time reports
  // nothing.
  void Exit(wxDialog* dialog) override { deadlines_.erase(dialog); }

private:
  std::map<wxDialog*, std::unique_ptr<modal_deadline>> deadlines_;
};

// ---- Toolkit assertions ------------------------------------------------------

void assertion_fails_the_test(const wxString& file, int line, const wxString& function,
                              const wxString& condition, const wxString& message) {
  const std::string where(file.utf8_str());
  // Reported at the toolkit's own file and line. The handler then returns, so the code after the
  // failed assertion goes on running.
  ADD_FAILURE_AT(where.c_str(), line) << "toolkit assertion \"" << condition.utf8_str() << "\" failed in "
                                      << function.utf8_str() << ": " << message.utf8_str();
}

// ---- Installation ------------------------------------------------------------

class limits_listener : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    modal_limit = default_modal_limit;
    // The time covers the fixture's SetUp and TearDown as well as the test body, but not
    // SetUpTestSuite, which runs outside the test events.
    the_watchdog().arm(std::string(info.test_suite_name()) + "." + info.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    the_watchdog().disarm();
    modal_limit = default_modal_limit;
  }
};

// Ties the guards to the run: hooks and listener go in once, while the watchdog thread starts and
// stops with each repetition.
class guard_environment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!installed_) {  // once, also when the run repeats
      wxSetAssertHandler(assertion_fails_the_test);
      modal_watch_.Register();
      ::testing::UnitTest::GetInstance()->listeners().Append(new limits_listener());
      installed_ = true;
    }
    the_watchdog().start();
  }
  void TearDown() override { the_watchdog().stop(); }

private:
  modal_watch modal_watch_;
  bool installed_ = false;
};

}  // namespace

void set_test_limit(std::chrono::milliseconds limit) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the message falls back to a general name.
  const std::string name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("a test");
  the_watchdog().set_limit(name, limit);
}

void set_modal_limit(std::chrono::milliseconds limit) { modal_limit = limit; }

// Has to be called before RUN_ALL_TESTS, which runs the environment's SetUp. GoogleTest takes
// ownership of the environment.
void install() {
  static bool done = false;
  if (done) return;
  done = true;
  ::testing::AddGlobalTestEnvironment(new guard_environment());
}

}  // namespace tav_hang_guard
