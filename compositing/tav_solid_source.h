#pragma once
// A source of one known picture: a texture of a solid colour, or of a
// pattern of four coloured quadrants. It stands in for a clip where a layer
// needs something to show (tests, benchmarks, the program's test seam);
// its texture is made at the first frame that asks for it.
#include <compositing/tav_layer_source.h>
#include <widgets/tav_widget.h>

#include <cstdint>
#include <string>
#include <vector>

class tav_solid_source : public tav_widget, public tav_layer_source {
public:
  static constexpr int solid_source_type_id = 90;

  // Every pixel RGBA (0..255).
  tav_solid_source(unsigned width, unsigned height, const uint8_t rgba[4]);
  // Quadrants: lower left, lower right, upper left, upper right.
  tav_solid_source(unsigned width, unsigned height, const uint8_t quadrants[4][4]);
  ~tav_solid_source() override;

  int type_id() override { return solid_source_type_id; }
  // A "Clip" element naming its colour as its movie ("solid:W,H,R,G,B,A")
  // and the widget's "InnerWidget", as a clip writes itself before its
  // layer; loading takes the colour back (a name of another form or out of
  // range leaves the picture as it is).
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  std::string media_source_file() override { return movie_name(); }
  std::string movie_name() const;
  bool layer_picture(t_layer_picture& picture) override;
  void prepare_frame() override { ++frames_prepared; }

  int frames_prepared = 0;
  bool released = false;  // set when the last layer let go
  bool showing = true;    // false: the source shows nothing
  // Not 0: handed out as the texture, and none is made (tests without GL).
  GLuint fixed_texture = 0;

protected:
  void no_layer_left() override { released = true; }

private:
  unsigned width_, height_;
  std::vector<uint8_t> pixels_;
  GLuint texture_ = 0;
};
