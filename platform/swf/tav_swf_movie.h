#pragma once
// SWF movie files: the header (plain "FWS" and zlib-compressed "CWS"), the
// movie information, and the parsed definition that playing instances share.
// ActionScript is not run: action tags are skipped, and the variables that
// scripts of the program read and write live in the instance's variable map.
#include <platform/swf/tav_swf_types.h>

#include <memory>
#include <string>
#include <vector>

namespace tav_swf {

struct t_movie_info {
  int version = 0;  // 0: not a readable SWF file
  int width = 0;    // pixels
  int height = 0;
  double frames_per_second = 0;  // may be 0: such a movie advances only when told
  int frame_count = 0;
  bool compressed = false;
};

// Header information; version 0 (and the reason in `error`) when the file
// cannot be read, is no SWF, uses a compression the kit lacks, or says
// version 0.
t_movie_info read_movie_info(const std::string& path, std::string* error = nullptr);
// The same for a file already in memory.
t_movie_info parse_movie_info(const std::vector<uint8_t>& file, std::string* error = nullptr);

// The kit's messages (parse problems, skipped features) go here when parse
// logging is on; the program points it at its log.
using log_function = void (*)(const char* text);
void set_log_function(log_function function);
void set_parse_logging(bool on);
void log_parse(const std::string& text);

class movie_definition {
public:
  // Null (and the reason) when the file is no usable SWF movie.
  static std::shared_ptr<movie_definition> create(const std::string& path, std::string* error = nullptr);
  static std::shared_ptr<movie_definition> create_from_memory(const std::vector<uint8_t>& file,
                                                              std::string* error = nullptr);

  const t_movie_info& info() const { return info_; }
  const t_rect& frame_rect() const { return frame_rect_; }
  t_rgba background() const { return background_; }
  // The timeline as parsed: at least one frame.
  const std::vector<t_frame>& frames() const { return frames_; }
  const t_shape* shape(uint16_t id) const;
  size_t shape_count() const { return shapes_.size(); }
  // The file holds video streams. The kit does not decode their pictures:
  // the render handler gets the stream and the picture number to show.
  bool has_video() const { return !video_streams_.empty(); }
  const t_video_stream* video_stream(uint16_t id) const;
  const std::map<uint16_t, t_video_stream>& video_streams() const { return video_streams_; }

private:
  bool parse(const std::vector<uint8_t>& body, std::string* error);
  bool parse_tag(int code, const uint8_t* data, size_t length, t_frame& frame);

  t_movie_info info_;
  t_rect frame_rect_;
  t_rgba background_{255, 255, 255, 255};
  std::vector<t_frame> frames_;
  std::map<uint16_t, t_shape> shapes_;
  std::map<uint16_t, t_video_stream> video_streams_;
};

// Parses a DefineShape tag body (tag code 2, 22, 32 or 83); false for a
// damaged record.
bool parse_shape(int tag_code, const uint8_t* data, size_t length, t_shape& shape);

}  // namespace tav_swf
