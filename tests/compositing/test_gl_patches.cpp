// Patches with OpenGL: the preview strips of a snapshot, the "PreviewPic"
// JPEG (stored with red and blue exchanged) and its way back, and the track
// panel leaving the matrix stack as it found it.
#include <app/tav_xmlhelpers.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_solid_source.h>
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_slider.h>

#include <array>

#include "tav_gl_compositing_fixture.h"
// After the toolkit's headers: FreeImage's own type names would confuse them.
#include <FreeImage.h>

namespace {

using rgb = std::array<int, 3>;

class GLPatches : public tav_gl_compositing_test {
protected:
  void SetUp() override {
    tav_gl_compositing_test::SetUp();
    env->make_managers();
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t blue[4] = {0, 0, 255, 255};
    env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, red)), 0);
    env->track(1)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, blue)), 0);
    env->track_manager->compose_tracks();
  }
  static rgb at(const std::vector<uint8_t>& p, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * tav_patch::preview_size + x) * 4;
    return {p[i], p[i + 1], p[i + 2]};
  }
  static void expect_near(const rgb& actual, const rgb& expected, int tolerance, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
  }
};

}  // namespace

TEST_F(GLPatches, TwoTracksFillStripsOf128PixelsTheActiveOneAtTheLeft) {
  tav_wptr<tav_patch> patch(new tav_patch);
  env->track_manager->set_active_track(0);
  EXPECT_EQ(env->track_manager->store_tracks_into_patch(patch, 2), 2);
  const std::vector<uint8_t> p = texture_pixels(patch->preview_texture(), 256, 256);
  expect_near(at(p, 64, 128), {255, 0, 0}, 2, "strip 0");
  expect_near(at(p, 120, 128), {255, 0, 0}, 2, "strip 0 right edge");
  expect_near(at(p, 136, 128), {0, 0, 255}, 2, "strip 1 left edge");
  expect_near(at(p, 192, 128), {0, 0, 255}, 2, "strip 1");
  EXPECT_EQ(framebuffer_bind_stack, std::deque<GLuint>{0});

  // With track 1 active, it comes first.
  tav_wptr<tav_patch> other(new tav_patch);
  env->track_manager->set_active_track(1);
  env->track_manager->store_tracks_into_patch(other, 2);
  const std::vector<uint8_t> q = texture_pixels(other->preview_texture(), 256, 256);
  expect_near(at(q, 64, 128), {0, 0, 255}, 2, "strip 0");
  expect_near(at(q, 192, 128), {255, 0, 0}, 2, "strip 1");
}

TEST_F(GLPatches, PreviewPicIsAJpegWithRedAndBlueExchangedThatLoadsBackToTheSameColours) {
  tav_wptr<tav_patch> patch(new tav_patch);
  env->track_manager->store_tracks_into_patch(patch, 2);
  TiXmlElement doc("Root");
  patch->save_xml(&doc);
  patch->save_xml(&doc);  // the second save copies the stored picture
  TiXmlElement* set = doc.FirstChildElement("TavoscopeSet_V2_0");
  ASSERT_NE(set, nullptr);
  TiXmlElement* saved = set->FirstChildElement(tav_patch::element_name);
  ASSERT_NE(saved, nullptr);
  TiXmlElement* track = saved->FirstChildElement("Track");
  int pictures = 0;
  for (TiXmlElement* e = track->FirstChildElement("PreviewPic"); e; e = e->NextSiblingElement("PreviewPic"))
    ++pictures;
  EXPECT_EQ(pictures, 1);
  const char* data = track->FirstChildElement("PreviewPic")->Attribute("data");
  ASSERT_NE(data, nullptr);

  std::string bytes = base64_decode(data);
  FIMEMORY* stream =
      FreeImage_OpenMemory(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<DWORD>(bytes.size()));
  EXPECT_EQ(FreeImage_GetFileTypeFromMemory(stream, 0), FIF_JPEG);
  FIBITMAP* jpeg = FreeImage_LoadFromMemory(FIF_JPEG, stream, 0);
  ASSERT_NE(jpeg, nullptr);
  RGBQUAD left;
  FreeImage_GetPixelColor(jpeg, 64, 128, &left);
  EXPECT_LT(left.rgbRed, 20);  // the red strip is stored as blue
  EXPECT_GT(left.rgbBlue, 230);
  FreeImage_Unload(jpeg);
  FreeImage_CloseMemory(stream);

  // Broken over lines of whole 4-character groups, it reads the same.
  std::string text = data;
  std::string lines;
  for (size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
  track->FirstChildElement("PreviewPic")->SetAttribute("data", lines);
  tav_wptr<tav_patch> copy(new tav_patch);
  copy->load_xml(saved, 0);
  const std::vector<uint8_t> p = texture_pixels(copy->preview_texture(), 256, 256);
  expect_near(at(p, 64, 128), {255, 0, 0}, 12, "loaded strip 0");
  expect_near(at(p, 192, 128), {0, 0, 255}, 12, "loaded strip 1");
}

TEST_F(GLPatches, APatchWithoutTracksSavesWithoutPreviewAndUnknownPictureDataIsIgnored) {
  tav_wptr<tav_patch> patch(new tav_patch);
  TiXmlElement doc("Root");
  patch->save_xml(&doc);
  EXPECT_EQ(doc.FirstChildElement("TavoscopeSet_V2_0")
                ->FirstChildElement(tav_patch::element_name)
                ->FirstChildElement("Track"),
            nullptr);
  TiXmlElement element(tav_patch::element_name);
  TiXmlElement track("Track");
  TiXmlElement pic("PreviewPic");
  pic.SetAttribute("data", base64_encode(reinterpret_cast<const unsigned char*>("not a picture"), 13));
  track.InsertEndChild(pic);
  element.InsertEndChild(track);
  tav_wptr<tav_patch> copy(new tav_patch);
  copy->load_xml(&element, 0);
  const std::vector<uint8_t> p = texture_pixels(copy->preview_texture(), 256, 256);
  expect_near(at(p, 10, 10), {0, 0, 0}, 0, "untouched");
}

TEST_F(GLPatches, TrackPanelAndLayerPanelLeaveTheMatrixStackAsTheyFoundIt) {
  double before[16], after[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, before);
  env->track(0)->render();
  env->track(1)->render();
  env->track(0)->layer_at(0)->render();
  gl_get_matrix(GL_MODELVIEW_MATRIX, after);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(before[i], after[i], 1e-9) << i;
  EXPECT_FALSE(gl_scissor_enabled());
}

TEST_F(GLPatches, TheLayerPanelDrawsItsBoxThePlacedPictureAndThePixelwiseFields) {
  // A layer manager 6.375 units high fits the panel at scale 1: the picture
  // box (4 x 3) lies 3.6875 below the panel's top, the media fields 0.375
  // to 0.625 below it.
  env->layer_manager->set_bbox(0.0f, 0.0f, 5.0f, 6.375f);
  const uint8_t quadrants[4][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  tav_layer& layer =
      *env->track(0)->place_clip(tav_wptr<tav_widget>(new tav_solid_source(16, 16, quadrants)), 1);
  const double unit = gl_canvas_width() / 17.0;
  auto draw_and_read = [&](double ux, double uy) {
    set_interface_projection();
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_push_matrix();
    gl_translate(1.0, 8.0, 0.0);
    layer.render();
    gl_pop_matrix();
    glFinish();
    const std::vector<uint8_t> p =
        read_pixels(static_cast<int>(ux * unit), static_cast<int>(uy * unit), 1, 1);
    return rgb{p[0], p[1], p[2]};
  };
  // The square render size fits a 3 x 3 picture into the middle of the box;
  // the box's own black base shows beside it.
  // The picture's lower quadrants: red left, green right.
  expect_near(draw_and_read(2.25, 5.0), {255, 0, 0}, 8, "lower left");
  expect_near(draw_and_read(3.3, 5.0), {0, 255, 0}, 8, "lower right");
  expect_near(draw_and_read(1.2, 5.0), {0, 0, 0}, 8, "box base");
  expect_near(draw_and_read(0.8, 5.0), {51, 51, 51}, 8, "beside the box");
  // Placed as the track places it: a quarter of the frame to the right
  // brings the red quadrant under 60 % of the picture.
  layer.translation_x_slider->set_value(0.375f);
  expect_near(draw_and_read(3.3, 5.0), {255, 0, 0}, 8, "moved");
  // The media fields only in "pixelwise".
  const rgb plain = draw_and_read(1.6, 7.5);
  layer.scale_mode->select(3);
  const rgb pixelwise = draw_and_read(1.6, 7.5);
  EXPECT_NEAR(plain[0], 51, 8);
  EXPECT_GT(std::abs(pixelwise[0] - plain[0]), 20) << pixelwise[0];
}
