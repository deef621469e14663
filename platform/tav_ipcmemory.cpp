#include <platform/tav_ipcmemory.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<IPCMemory::failure_handler> g_failure_handler{nullptr};

const char* env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Opens an existing file at the path without following a link and without
// blocking on a FIFO, or creates it fresh (mode 0600) when nothing is there.
int open_or_create(const char* path, bool& created) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
      created = false;
      return fd;
    }
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      created = fd >= 0;
      return fd;
    }
    // Someone created it between the two calls: open theirs.
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void IPCMemory::set_failure_handler(failure_handler handler) { g_failure_handler.store(handler); }

const char* IPCMemory::folder() { return env_or("TAVOSCOPE_IPC_FOLDER", "/tmp"); }

const char* IPCMemory::name_prefix() { return env_or("TAVOSCOPE_IPC_PREFIX", ""); }

IPCMemory::IPCMemory(const char* name, int32_t size, int32_t key) {
  std::memset(path_, 0, sizeof path_);
  Create(name, size, key);
}

IPCMemory::~IPCMemory() { release(); }

void IPCMemory::release() {
  if (mapping_) munmap(mapping_, static_cast<size_t>(size_));
  mapping_ = nullptr;
  if (semaphore_) sem_close(semaphore_);
  semaphore_ = nullptr;
  semaphore_open_ = false;
}

// The standard-error line comes whatever channel is installed, so that a
// failure leaves its trace also where no one watches the host's window.
void IPCMemory::report(const char* what) {
  std::fprintf(stderr, "Entering carbonFatalDialog: %s\n", what);
  if (const failure_handler handler = g_failure_handler.load()) handler(what);
}

int IPCMemory::Create(const char* name, int32_t size, int32_t key) {
  release();
  size_ = size;
  key_ = key;
  existed_ = false;
  const int length = std::snprintf(path_, sizeof path_, "%s/%s%s", folder(), name_prefix(), name);
  const bool path_fits = length > 0 && static_cast<size_t>(length) < sizeof path_;
  if (!path_fits) {
    std::memset(path_, 0, sizeof path_);
    report("shared segment path too long");
  } else {
    open_file();
  }

  const std::string semaphore_name = std::string("/") + name_prefix() + name;
  sem_t* semaphore = sem_open(semaphore_name.c_str(), O_CREAT, 0600, 1);
  if (semaphore == SEM_FAILED) {
    report("no mSemaphoreID");
    release();
    return 0;
  }
  semaphore_ = semaphore;
  sem_post(semaphore_);
  semaphore_open_ = true;
  return 1;
}

// Maps the file only once it is known to be a regular file of this user at
// least size_ bytes long: a link planted at the path is not followed, and a
// short stale file is grown first, since touching a page past its end would
// kill the process.
bool IPCMemory::open_file() {
  const std::string where = std::string("shared segment ") + path_ + ": ";
  if (size_ <= 0) {
    report((where + "invalid size").c_str());
    return false;
  }
  bool created = false;
  const int fd = open_or_create(path_, created);
  if (fd < 0) {
    report((where + std::strerror(errno)).c_str());
    return false;
  }
  struct stat st {};
  const bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  if (!usable) {
    close(fd);
    report((where + "not a regular file owned by this user").c_str());
    return false;
  }
  if (st.st_size < size_ && (ftruncate(fd, size_) != 0 || fstat(fd, &st) != 0 || st.st_size < size_)) {
    const std::string reason = where + "cannot be sized: " + std::strerror(errno);
    close(fd);
    report(reason.c_str());
    return false;
  }
  void* base = mmap(nullptr, static_cast<size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int map_errno = errno;
  close(fd);
  if (base == MAP_FAILED) {
    report((where + std::strerror(map_errno)).c_str());
    return false;
  }
  mapping_ = static_cast<unsigned char*>(base);
  existed_ = !created;
  return true;
}

bool IPCMemory::try_take() { return semaphore_ && sem_trywait(semaphore_) == 0; }

void IPCMemory::post() {
  if (semaphore_) sem_post(semaphore_);
}
