#pragma once
// What the media subsystem needs of the subsystems above it (the editor's
// compression list, the clips, the OSC reply channel). Each is a small
// interface that the higher subsystem implements and installs; while none is
// installed the media side simply has nobody to tell.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class tav_cached_media;
struct t_cachetask;

// A clip that uses a media. The media calls back only on the main thread.
class tav_media_user {
public:
  virtual ~tav_media_user() = default;
  // Key in 0, key out 1, position 0, speed 1, play; used when a pooled movie
  // is released and its frames now come from the frame cache.
  virtual void reset_controls() = 0;
  // Appends the first frames of the blocks the clip will play next (at most
  // `count`); called from the cache loader and housekeeping under the
  // media's users lock. A clip that plays nothing appends nothing.
  virtual void lookahead_positions(std::vector<int>& positions, int count) {
    (void)positions;
    (void)count;
  }
};

using tav_cachetask_map = std::map<tav_cached_media*, t_cachetask>;

// The editor's side of the compression thread. Both calls arrive on the
// compression thread (or the thread that queues work) with the task lock
// held: implementations copy what they need and return.
class tav_compression_listener {
public:
  virtual ~tav_compression_listener() = default;
  virtual void compression_tasks_changed(const tav_cachetask_map& tasks) = 0;
  virtual void compression_progress_update(tav_cached_media* media, int total, int done) = 0;
};
// The editor installs itself once it exists (the compression thread does no
// work before) and removes itself (nullptr) before it is destroyed.
void set_compression_listener(tav_compression_listener* listener);
tav_compression_listener* compression_listener();

// The OSC object's reply channel: sends a finished OSC packet to the reply
// target when replies are on. May be called from any thread.
class tav_osc_reply_sink {
public:
  virtual ~tav_osc_reply_sink() = default;
  virtual void send_reply(const char* packet, size_t size) = 0;
};
void set_osc_reply_sink(tav_osc_reply_sink* sink);
tav_osc_reply_sink* osc_reply_sink();

// The system beep of a failed frame allocation; installable so that tests
// and tools without a display count it instead.
void set_media_beep(void (*beep)());
void media_hooks_beep();

// The main canvas's frame suspension: set while a modal dialog of the media
// runs, so the frame handler does not render under it. Unset: nothing.
void set_frame_suspension_hook(void (*suspend)(bool on));
void media_hooks_suspend_frames(bool on);
