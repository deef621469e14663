/*
 * Connects the compression thread and the progress list in both directions: task and progress
 * reports go to the list, suspend clicks go back to the thread. The media pointer identifies a
 * task on both sides.
 */
#include <app/program/tav_compression_feed.h>
#include <media/tav_cached_media.h>
#include <media/tav_compressthread.h>
#include <widgets/tav_compressionprogress.h>

#include <vector>

tav_compression_feed::tav_compression_feed(tav_compressionprogress* list, tav_compressthread* thread)
    : list_(list), thread_(thread) {
  // The handler captures this, so the destructor has to remove it from a list that outlives the
  // feed.
  list->set_suspend_handler([this](const void* media) {
    // Without a fixed thread, the running one is looked up at each click, so it may start or
    // change after construction.
    tav_compressthread* target = thread_ != nullptr ? thread_ : tav_compressthread::instance();
    // The key is the media the thread handed over; it is only passed back.
    if (target != nullptr) target->toggle_suspended(static_cast<tav_cached_media*>(const_cast<void*>(media)));
  });
}

tav_compression_feed::~tav_compression_feed() {
  if (tav_compressionprogress* list = list_.get_or_null()) list->set_suspend_handler(nullptr);
}

void tav_compression_feed::compression_tasks_changed(const tav_cachetask_map& tasks) {
  tav_compressionprogress* list = list_.get_or_null();
  if (list == nullptr) return;
  std::vector<tav_compressionprogress::t_task> rows;
  rows.reserve(tasks.size());
  // The rows carry copies of the paths, built before the list receives them.
  for (const auto& entry : tasks) rows.push_back({entry.first, entry.first->source_file.full_path()});
  list->sync_tasks(std::move(rows));
}

void tav_compression_feed::compression_progress_update(tav_cached_media* media, int total, int done) {
  if (tav_compressionprogress* list = list_.get_or_null()) list->set_progress(media, total, done);
}
