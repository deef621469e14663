#include <platform/tav_thread_priority.h>

#include <pthread.h>
#include <sched.h>

namespace tav_thread_priority {

bool raise_current_thread() {
  const int min_priority = sched_get_priority_min(SCHED_FIFO);
  const int max_priority = sched_get_priority_max(SCHED_FIFO);
  if (min_priority < 0 || max_priority < 0) return false;
  sched_param param{};
  // Well below the kernel's own real-time threads, above every normal thread.
  param.sched_priority = min_priority + (max_priority - min_priority) / 4;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace tav_thread_priority
