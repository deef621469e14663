#include <media/tav_dxtworkers.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <type_traits>
#include <utility>

namespace {

// wxThread's scale mapped onto nice values: 50 and above is normal (the
// nice value is left as it is), 0 the lowest.
int nice_value_of(int priority) { return std::min(19, (50 - priority) * 20 / 50); }

pid_t current_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void lower_own_priority(int priority) {
  if (priority >= 50) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()), nice_value_of(priority));
}

using pool_list = std::vector<std::unique_ptr<tav_dxtworkers>>;

// The lock and the flag live at namespace scope and have no destructor, so
// a lease taken or ended while other static objects are being destroyed
// still finds them intact.
std::mutex lending_mutex;
bool lending_closed = false;
static_assert(std::is_trivially_destructible<std::mutex>::value,
              "the lending lock must outlive every static destructor");

// More idle pools than this are not worth their threads: each stands for a
// caller that compressed at the same time as the others.
constexpr size_t max_idle_pools = 8;

struct t_idle_pools {
  pool_list pools;
  ~t_idle_pools() {
    pool_list leaving;
    {
      std::lock_guard<std::mutex> lock(lending_mutex);
      lending_closed = true;
      leaving.swap(pools);
    }
    // Joined here, at exit, outside the lock.
  }
};

// Only called with lending_mutex held and lending_closed false.
pool_list& idle_pools() {
  static t_idle_pools idle;
  return idle.pools;
}

}  // namespace

tav_dxtworkers::tav_dxtworkers(int priority) : priority_(priority) {
  // Room for every worker up front: growing the list never moves or fails.
  threads_.reserve(max_workers);
}

tav_dxtworkers::~tav_dxtworkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void tav_dxtworkers::start_workers(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (worker_count() < count) {
    // A new worker starts from the current run number, so it waits for the
    // next run rather than taking part in one that is already over.
    try {
      threads_.emplace_back(&tav_dxtworkers::worker_loop, this, worker_count(), generation_);
    } catch (const std::system_error&) {
      return;  // the run goes ahead with the workers there are
    }
  }
}

int tav_dxtworkers::run(int count, task_function task, void* context, bool caller_takes_part) {
  count = std::min(count, max_workers);
  if (count <= 0 || task == nullptr) return 0;
  const int wanted = caller_takes_part ? count - 1 : count;
  start_workers(wanted);
  std::unique_lock<std::mutex> lock(mutex_);
  const int workers = std::min(wanted, worker_count());
  if (workers > 0) {
    task_ = task;
    context_ = context;
    active_ = workers;
    pending_ = workers;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    if (caller_takes_part) task(context, workers);
    lock.lock();
    done_.wait(lock, [this] { return pending_ == 0; });
    task_ = nullptr;
    context_ = nullptr;
  } else if (caller_takes_part) {
    lock.unlock();
    task(context, 0);
  }
  return workers + (caller_takes_part ? 1 : 0);
}

bool tav_dxtworkers::caller_may_take_part(int priority) {
  if (priority >= 50) return true;
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()));
  return errno == 0 && own >= nice_value_of(priority);
}

void tav_dxtworkers::worker_loop(int index, uint64_t seen) {
  lower_own_priority(priority_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index >= active_) continue;
    const task_function task = task_;
    void* const context = context_;
    lock.unlock();
    task(context, index);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

tav_dxtworker_lease::tav_dxtworker_lease(int priority) {
  pool_list stale;
  {
    std::lock_guard<std::mutex> lock(lending_mutex);
    if (lending_closed) return;
    pool_list& idle = idle_pools();
    for (auto it = idle.begin(); it != idle.end();) {
      if ((*it)->priority() != priority) {
        // The worker priority was changed: these workers run at the old one.
        stale.push_back(std::move(*it));
        it = idle.erase(it);
      } else if (!pool_) {
        pool_ = std::move(*it);
        it = idle.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!pool_) pool_ = std::make_unique<tav_dxtworkers>(priority);
}

tav_dxtworker_lease::~tav_dxtworker_lease() {
  if (!pool_) return;
  std::unique_ptr<tav_dxtworkers> leaving;
  {
    std::lock_guard<std::mutex> lock(lending_mutex);
    if (!lending_closed && idle_pools().size() < max_idle_pools) {
      idle_pools().push_back(std::move(pool_));
    } else {
      leaving = std::move(pool_);
    }
  }
}
