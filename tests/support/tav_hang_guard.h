#pragma once
// Guards of every test executable against a run that never ends:
//   - a toolkit assertion fails the test instead of opening the toolkit's
//     modal assertion dialog, which nobody would ever close on Xvfb;
//   - a modal dialog still open after a time limit is ended with
//     wxID_CANCEL and fails the test (a test that forgot its closing timer);
//   - a test still running after a time limit is named on standard error
//     and the process aborts, so the runner sees a failure, not a hang.
// Installed for the whole run by the shared test main.
#include <chrono>

namespace tav_hang_guard {

constexpr std::chrono::milliseconds default_test_limit{120000};
constexpr std::chrono::milliseconds default_modal_limit{30000};

// Limits of the running test only; the next test starts with the defaults.
void set_test_limit(std::chrono::milliseconds limit);
void set_modal_limit(std::chrono::milliseconds limit);

// Adds the guard's global test environment (once).
void install();

}  // namespace tav_hang_guard
