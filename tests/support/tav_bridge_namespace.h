#pragma once
// A private folder and name prefix for shared segments, so that tests never
// meet the real /tmp segments, each other, or a previous run: every file is
// removed with the folder and every semaphore the test names is unlinked.
#include <tests/support/tav_test_support.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tav_test {

class bridge_namespace {
public:
  bridge_namespace()
      : prefix_("tavt" + std::to_string(getpid()) + "n" + std::to_string(next_id()) + "-"),
        folder_env_("TAVOSCOPE_IPC_FOLDER", folder_.path()),
        prefix_env_("TAVOSCOPE_IPC_PREFIX", prefix_) {
    for (const char* name :
         {"tavoscope-jitter-bridge", "tavoscope-jitter-bridge0", "tavoscope-jitter-bridge1",
          "tavoscope-jitter-bridge2", "tavoscope-jitter-bridge3"})
      names_.emplace_back(name);
  }
  ~bridge_namespace() {
    for (const std::string& name : names_) sem_unlink(semaphore_name(name).c_str());
  }
  bridge_namespace(const bridge_namespace&) = delete;
  bridge_namespace& operator=(const bridge_namespace&) = delete;

  // Another name whose semaphore is to be removed at the end.
  void track(const std::string& name) { names_.push_back(name); }

  const std::string& prefix() const { return prefix_; }
  std::string file(const std::string& name) const { return folder_.path() + "/" + prefix_ + name; }
  std::string semaphore_name(const std::string& name) const { return "/" + prefix_ + name; }

  // The semaphore's count, or -1 when it does not exist.
  int semaphore_value(const std::string& name) const {
    sem_t* s = sem_open(semaphore_name(name).c_str(), 0);
    if (s == SEM_FAILED) return -1;
    int value = -1;
    sem_getvalue(s, &value);
    sem_close(s);
    return value;
  }

  // Takes the semaphore down to 0 and keeps it so until release_semaphore.
  int drain_semaphore(const std::string& name) {
    sem_t* s = sem_open(semaphore_name(name).c_str(), 0);
    if (s == SEM_FAILED) return -1;
    int taken = 0;
    while (sem_trywait(s) == 0) ++taken;
    sem_close(s);
    return taken;
  }
  void post_semaphore(const std::string& name, int times) {
    sem_t* s = sem_open(semaphore_name(name).c_str(), 0);
    if (s == SEM_FAILED) return;
    for (int i = 0; i < times; ++i) sem_post(s);
    sem_close(s);
  }

  long file_size(const std::string& name) const {
    struct stat st {};
    return lstat(file(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }

private:
  static int next_id() {
    static std::atomic<int> id{0};
    return ++id;
  }

  temp_dir folder_;
  std::string prefix_;
  scoped_env folder_env_;
  scoped_env prefix_env_;
  std::vector<std::string> names_;
};

}  // namespace tav_test
