// Capture devices below the live media: pixel conversions, the synthetic
// device's frames and queue, and the V4L2 list on a machine without cameras.
#include <gtest/gtest.h>
#include <platform/v4l2/tav_capture_device.h>
#include <platform/v4l2/tav_pixel_convert.h>
#include <platform/v4l2/tav_synthetic_device.h>

#include <vector>

using namespace tav_capture;

namespace {

TEST(CapturePixels, CameraFormatsBecomeArgb) {
  // Two pixels per row, rows padded to 8 bytes.
  const uint8_t rgb[16] = {10, 20, 30, 40, 50, 60, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
  std::vector<uint8_t> out(16);
  rgb24_to_argb(rgb, 8, 2, 2, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 10, 20, 30, 255, 40, 50, 60, 255, 1, 2, 3, 255, 4, 5, 6}));
  bgr24_to_argb(rgb, 8, 2, 2, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 30, 20, 10, 255, 60, 50, 40, 255, 3, 2, 1, 255, 6, 5, 4}));

  // YUYV: white, black, and pure red (Y 81, U 90, V 240) in limited range.
  const struct {
    uint8_t y0, u, y1, v;
    uint8_t first[4], second[4];
  } rows[] = {
      {235, 128, 16, 128, {255, 255, 255, 255}, {255, 0, 0, 0}},
      {81, 90, 81, 240, {255, 255, 0, 0}, {255, 255, 0, 0}},
  };
  for (const auto& r : rows) {
    const uint8_t yuyv[4] = {r.y0, r.u, r.y1, r.v};
    uint8_t argb[8];
    yuyv_to_argb(yuyv, 4, 2, 1, argb);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(argb[i], r.first[i], 2) << int(r.y0) << " " << i;
      EXPECT_NEAR(argb[4 + i], r.second[i], 2) << int(r.y0) << " " << i;
    }
  }
  // An odd width converts its last pixel without reading a further pair.
  const uint8_t odd[4] = {235, 128, 16, 128};
  uint8_t one[4];
  yuyv_to_argb(odd, 4, 1, 1, one);
  EXPECT_EQ(one[1], 255);
}

TEST(SyntheticDevice, ListedAndOpenedByName) {
  unregister_all_synthetic_devices();
  t_synthetic_config a;
  a.name = "Camera A";
  register_synthetic_device(a);
  t_synthetic_config busy;
  busy.name = "Camera B";
  busy.unavailable = true;
  register_synthetic_device(busy);
  t_synthetic_config huge;
  huge.name = "Camera C";
  huge.width = 100000;
  register_synthetic_device(huge);
  const auto entries = list_devices();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Camera A");
  EXPECT_FALSE(entries[0].unavailable);
  EXPECT_TRUE(entries[1].unavailable);
  EXPECT_NE(open_device("Camera A", {}), nullptr);
  EXPECT_EQ(open_device("Camera B", {}), nullptr);
  EXPECT_EQ(open_device("Camera C", {}), nullptr);
  EXPECT_EQ(open_device("No Camera", {}), nullptr);
  unregister_synthetic_device("Camera A");
  EXPECT_EQ(open_device("Camera A", {}), nullptr);
  unregister_all_synthetic_devices();
}

TEST(SyntheticDevice, NumberedFramesWaitInOrder) {
  t_synthetic_config config;
  config.name = "Manual";
  config.manual = true;
  config.width = 8;
  config.height = 2;
  tav_synthetic_device device(config);
  int queued = -1;
  const uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(device.compress_done(queued, data, size), 0);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(data, nullptr);
  device.queue_frames(tav_synthetic_device::ring_size + 3);  // the oldest three fall out
  ASSERT_EQ(device.compress_done(queued, data, size), 0);
  EXPECT_EQ(queued, tav_synthetic_device::ring_size);
  std::vector<uint8_t> argb(8 * 2 * 4);
  ASSERT_EQ(device.decompress(data, size, argb.data(), argb.size()), 0);
  EXPECT_EQ(device.last_decompressed(), 4u);
  EXPECT_EQ(argb[3], 4);                          // the number in the first pixel
  const uint8_t white[4] = {255, 255, 255, 255};  // the last stripe
  for (int i = 0; i < 4; ++i) EXPECT_EQ(argb[(8 + 7) * 4 + i], white[i]);
  EXPECT_NE(device.decompress(data, size, argb.data(), argb.size() - 1), 0);  // too small a picture
  EXPECT_EQ(device.release_buffer(data), 0);
  EXPECT_NE(device.release_buffer(data), 0);  // not twice

  t_data_rate rate;
  EXPECT_EQ(device.get_data_rate(rate), 0);
  EXPECT_EQ(rate.ms_per_frame, 40);
  EXPECT_EQ(rate.frame_rate_fixed, 25 * 65536);
}

TEST(V4l2Devices, ListingWithoutCamerasIsEmptyNotAnError) {
  // CI machines have no capture nodes; a machine that has one lists it by a
  // name without path separators.
  for (const auto& entry : list_devices()) EXPECT_EQ(entry.name.find('/'), std::string::npos) << entry.name;
  EXPECT_EQ(open_device("Not A Device (video99)", {}), nullptr);
}

}  // namespace
