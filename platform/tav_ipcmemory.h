#pragma once
// One named shared segment between two processes: a file mapped shared
// read-write, plus a POSIX named semaphore of the same name. The Jitter
// external writes video through these and the main program reads them, so
// the folder, the names, the sizes and the semaphore protocol are fixed:
//
//   - the file is <folder>/<name>, <folder> being /tmp;
//   - the semaphore is called <name> (no folder), created with value 1;
//   - every opening posts the semaphore once, in whichever process it happens;
//   - both sides only ever try-take it, never wait on it.
//
// Files and semaphores are never removed: they outlive both processes and are
// found again, with their contents and counts, by the next run. Destroying an
// object only unmaps its view and closes its semaphore handle.
//
// Tests move every segment out of the way with two environment variables:
// TAVOSCOPE_IPC_FOLDER replaces /tmp and TAVOSCOPE_IPC_PREFIX is put before
// every name (for the file and the semaphore alike). Nothing else sets them.
#include <cstddef>
#include <cstdint>
#include <semaphore.h>

class IPCMemory {
public:
  // Receives the text of a failure to open a segment, in place of the stop
  // alert: a host installs its channel (the Max window, a dialog) here; null
  // removes it. Whatever is installed, the line
  // "Entering carbonFatalDialog: <text>" goes to standard error first.
  using failure_handler = void (*)(const char* message);
  static void set_failure_handler(failure_handler handler);

  // Opens the segment at once; key is kept and not used (callers pass -1).
  IPCMemory(const char* name, int32_t size, int32_t key = -1);
  ~IPCMemory();
  IPCMemory(const IPCMemory&) = delete;
  IPCMemory& operator=(const IPCMemory&) = delete;

  // Returns 1, or 0 when the semaphore cannot be opened (the segment is then
  // unusable: no mapping, every take fails). A file that cannot be opened
  // safely or mapped leaves the segment without a mapping but still returns 1
  // when its semaphore opened; both failures are reported to the handler.
  int Create(const char* name, int32_t size, int32_t key);

  // The whole file mapped read-write, or null.
  unsigned char* mapping() const { return mapping_; }
  const char* path() const { return path_; }
  // True when the file was already a regular file of ours when it was opened.
  bool existed() const { return existed_; }
  bool semaphore_open() const { return semaphore_open_; }
  int32_t size() const { return size_; }
  int32_t key() const { return key_; }

  // Non-blocking take of the semaphore; false when it is taken or missing.
  bool try_take();
  // One post of the semaphore (nothing when it is missing).
  void post();

  // The folder and name prefix in force (after the test overrides).
  static const char* folder();
  static const char* name_prefix();

private:
  void release();
  bool open_file();
  void report(const char* what);

  char path_[1024];
  bool existed_ = false;
  bool semaphore_open_ = false;
  int32_t size_ = 0;
  int32_t key_ = 0;
  unsigned char* mapping_ = nullptr;
  sem_t* semaphore_ = nullptr;
};
