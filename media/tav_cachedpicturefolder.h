#pragma once
// A numbered sequence of still pictures in one folder (take_01.png,
// take_02.png, ...) played as a movie. Frames are decoded on demand into
// the media's frame records and travel through the same memory pool,
// frame-cache files and textures as a cached movie.
#include <media/tav_pooledmedia.h>

#include <functional>
#include <string>
#include <vector>

class tav_cachedpicturefolder : public tav_pooledmedia {
public:
  tav_cachedpicturefolder();

  int get_kind() override { return media_kind_picturefolder; }
  bool open(const std::string& name) override;
  void request_frame(int frame, int mode) override;
  void get_frame_texture(int& frame_in_texture_out, tav_media_user* user, int offset) override;
  bool has_timeline() const override { return true; }

  // Whether a picture file opens as the sequence of its folder (asks the
  // operator once per folder on the main thread).
  static bool read_as_sequence(const std::string& file_name);
  // Fills `files` with the sequence's files in name order; returns the
  // number of trailing digits of the name (0: not numbered, nothing added).
  static int collect_sequence_files(const std::string& file_name, std::vector<std::string>& files);

  // The frame-cache import step (cache check and compression settings)
  // that the compression dialog installs; none installed accepts.
  using t_import_check = std::function<bool(tav_pooledmedia& media)>;
  static void set_import_check(t_import_check check);

  const std::vector<std::string>& files() const { return files_; }

private:
  std::vector<std::string> files_;
};
