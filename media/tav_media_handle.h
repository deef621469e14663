#pragma once
// The identity of one registered media. Clips, layers and cues keep the
// handle, never the media object: reloading a picture swaps the object the
// handle holds, so everything that holds the handle sees the new picture at
// once and nobody is left pointing at a destroyed object. Worker threads
// take shared ownership of the object for as long as they use it.
#include <memory>
#include <mutex>
#include <string>

class tav_cached_media;

class tav_media_handle {
public:
  tav_media_handle(std::string key, std::shared_ptr<tav_cached_media> media)
      : key_(std::move(key)), media_(std::move(media)) {}
  tav_media_handle(const tav_media_handle&) = delete;
  tav_media_handle& operator=(const tav_media_handle&) = delete;

  // The current object; valid on the main thread until the next reload of
  // this media (the main thread is the only one that reloads).
  tav_cached_media* get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return media_.get();
  }
  tav_cached_media* operator->() const { return get(); }
  // The current object, kept alive for the holder (any thread).
  std::shared_ptr<tav_cached_media> share() const {
    std::lock_guard<std::mutex> guard(lock_);
    return media_;
  }
  // The registry key of the media.
  const std::string& key() const { return key_; }

  // Puts `media` in place of the current object and returns the old one,
  // which dies when its last holder lets go.
  std::shared_ptr<tav_cached_media> replace(std::shared_ptr<tav_cached_media> media) {
    std::lock_guard<std::mutex> guard(lock_);
    media_.swap(media);
    return media;
  }

private:
  const std::string key_;
  mutable std::mutex lock_;
  std::shared_ptr<tav_cached_media> media_;
};
