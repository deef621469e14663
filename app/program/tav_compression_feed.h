#pragma once
// The glue between the frame-cache compression thread and the compression
// progress list of the widget surface: the thread's listener, which hands
// the list the task set (media and source path) and every frame's
// progress, and the list's suspend handler, which flips the task in the
// thread. The editor takes this role once it exists; until then the
// program installs it for a list loaded with the start-up widget tree.
#include <media/tav_media_hooks.h>
#include <widgets/tav_wptr.h>

class tav_compressionprogress;
class tav_compressthread;

class tav_compression_feed : public tav_compression_listener {
public:
  // thread: the one whose tasks a click suspends (null: the running one).
  explicit tav_compression_feed(tav_compressionprogress* list, tav_compressthread* thread = nullptr);
  ~tav_compression_feed() override;

  // Both arrive with the thread's task lock held, on any thread.
  void compression_tasks_changed(const tav_cachetask_map& tasks) override;
  void compression_progress_update(tav_cached_media* media, int total, int done) override;

private:
  tav_wptr<tav_compressionprogress> list_;
  tav_compressthread* thread_;
};
