#pragma once
// Raised scheduling priority for time-critical threads (the frame timer).
// A best-effort request: without the right to real-time scheduling the
// thread simply keeps its normal policy.

namespace tav_thread_priority {

// Asks for SCHED_FIFO at a moderate priority for the calling thread.
// Returns true when the request was granted; failing is silent.
bool raise_current_thread();

}  // namespace tav_thread_priority
