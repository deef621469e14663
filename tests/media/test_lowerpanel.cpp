// The lower-left panel: its analyser bands, the tempo sources (taps, MIDI
// clock, the detector on a generated click track) and the widgets it makes.
#include <gtest/gtest.h>
#include <media/tav_audioanalyser.h>
#include <media/tav_linksunten.h>
#include <widgets/tav_widgetregistry.h>

#include <cmath>
#include <vector>

#include "media_test_support.h"

namespace {

// The widget registry must exist before a panel makes its widgets and is destroyed after the
// panel, which is a local of each test. The analyser is a single shared instance, so it is reset
// to keep levels and tempo out of the next test.
class LowerPanel : public ::testing::Test {
protected:
  void SetUp() override {
    tav_widgetregistry::create();
    media_test::set_frame_clock(0);
    // Defaults for a panel with 16 bands. A test that needs other values has to set them before it
    // constructs its panel.
    config->set_bool("/generators/", "openaudioanalyzer", true);
    config->set_int("/generators/", "audiocontrols", 16);
    config->set_int("/generators/", "beatdetectiontype", 0);
    config->set_double("/generators/", "dampvalue", 0.5);
  }
  void TearDown() override {
    tav_audioanalyser::instance().reset();
    tav_widgetregistry::destroy();
  }
  // The tap carries no time of its own. The frame clock is set first, and that is the moment the
  // panel counts for it.
  void tap(tav_linksunten& panel, int at_ms) {
    media_test::set_frame_clock(at_ms);
    t_widget_command c;
    c.command = 1;
    c.kind = 0;
    panel.command(c);
  }
  media_test::config_scope config;
};

TEST_F(LowerPanel, SixteenBandsHaveTheirWidths) {
  const std::vector<int> expected = {1, 3, 7, 11, 18, 25, 34, 44, 56, 69, 83, 99, 116, 135, 155, 176};
  EXPECT_EQ(tav_audioanalyser::band_widths(16), expected);
  tav_linksunten panel;
  ASSERT_EQ(panel.band_count(), 16);
  // Slider 0 is the damping control, so bands are counted from 1 while their names and captions
  // count from 0: band 16 is audio channel 15.
  EXPECT_EQ(panel.analyser_sliders[0]->get_name(), "/tav/audiochannel/dampcontroller");
  EXPECT_EQ(panel.band_slider(1)->get_name(), "/tav/audiochannel0");
  EXPECT_EQ(panel.band_slider(16)->caption, "audio channel 15 / shift-drag to create link");
  EXPECT_EQ(panel.type_id(), 4);
  EXPECT_EQ(tav_audioanalyser::instance().band_width(16), 176);
}

TEST_F(LowerPanel, BandCountIsClampedToTheArrays) {
  config->set_int("/generators/", "audiocontrols", 5000);
  tav_linksunten panel;
  EXPECT_EQ(panel.band_count(), tav_audioanalyser::max_bands);
}

TEST_F(LowerPanel, WithoutAnalyserNothingIsMadeOrStored) {
  config->set_bool("/generators/", "openaudioanalyzer", false);
  // Differs from the fixture's 0.5, so the check after the panel is gone shows that its destructor
  // left the setting alone.
  config->set_double("/generators/", "dampvalue", 0.25);
  {
    tav_linksunten panel;
    EXPECT_TRUE(panel.analyser_sliders.empty());
    std::vector<short> loud(1024, 20000);
    tav_audioanalyser::instance().process_input(loud.data(), loud.size());
    EXPECT_EQ(panel.get_bpm(), 0.0f);
  }
  EXPECT_DOUBLE_EQ(config->get_double("/generators/", "dampvalue", 0), 0.25);
}

TEST_F(LowerPanel, LevelsRiseByAtMostTheirStepAndReachTheSlidersOnRender) {
  tav_linksunten panel;
  std::vector<short> tone(1024);
  // Eight full periods in 1024 samples put the tone exactly into bin 8.
  for (int i = 0; i < 1024; ++i) tone[i] = static_cast<short>(20000 * std::sin(2 * M_PI * 8 * i / 1024.0));
  // Input is collected until 1024 samples are there, so the first half changes no level and the
  // second half triggers the analysis.
  tav_audioanalyser::instance().process_input(tone.data(), 512);  // half a buffer: nothing yet
  EXPECT_EQ(tav_audioanalyser::instance().band_level(3), 0.0f);
  const float before = panel.band_slider(3)->get_value();
  tav_audioanalyser::instance().process_input(tone.data() + 512, 512);
  // Damping 0.5: rise at most 5 x 0.05 per buffer; bin 8 lies in band 3
  // (bins 4..10), and band 2 (bins 1..3) falls to 0.
  EXPECT_FLOAT_EQ(tav_audioanalyser::instance().band_level(3), 0.25f);
  EXPECT_FLOAT_EQ(tav_audioanalyser::instance().band_level(2), 0.0f);
  EXPECT_EQ(panel.band_slider(3)->get_value(), before);  // the audio thread never writes widgets
  // Copies the levels into the sliders on the render side, which is the only step that moves them.
  panel.apply_audio_levels();
  EXPECT_FLOAT_EQ(panel.band_slider(3)->get_value(), 0.25f);
}

TEST_F(LowerPanel, TapTempo) {
  config->set_int("/generators/", "beatdetectiontype", 1);
  tav_linksunten panel;
  // Taps 500 ms apart mean 60000 / 500 = 120 BPM, but the tempo changes only with the sixth tap.
  for (int i = 0; i < 5; ++i) tap(panel, 1000 + i * 500);
  EXPECT_FLOAT_EQ(panel.get_bpm(), 60.0f);  // five taps keep the old tempo
  tap(panel, 1000 + 5 * 500);
  EXPECT_FLOAT_EQ(panel.get_bpm(), 120.0f);
  // The last tap came at 3500, so this is 10001 ms later. The tempo stays although the taps behind
  // it are dropped.
  media_test::set_frame_clock(1000 + 5 * 500 + 10001);
  EXPECT_FLOAT_EQ(panel.get_bpm(), 120.0f);
  EXPECT_EQ(panel.tap_count(), 0u);  // stale taps are forgotten
}

TEST_F(LowerPanel, MidiClockTempo) {
  config->set_int("/generators/", "beatdetectiontype", 2);
  tav_linksunten panel;
  // MIDI clock sends 24 pulses per quarter note, and 20.833 ms x 24 is 500 ms, hence 120 BPM.
  // After 23 pulses a full beat has not been seen and the tempo is still 0.
  for (int i = 0; i < 23; ++i) panel.midi_clock(i * 20.833f);
  EXPECT_EQ(panel.get_bpm(), 0.0f);
  for (int i = 23; i < 40; ++i) panel.midi_clock(i * 20.833f);
  EXPECT_FLOAT_EQ(panel.get_bpm(), 120.0f);
}

TEST_F(LowerPanel, DetectorFindsTheTempoOfAClickTrack) {
  tav_linksunten panel;
  tav_audioanalyser& analyser = tav_audioanalyser::instance();
  // The detector is set up for the rate of the track before any samples arrive.
  analyser.ensure_detector(44100);
  // 30 s of 120 BPM: a 10 ms decaying 1 kHz click every 0.5 s.
  const int rate = 44100;
  std::vector<short> track(static_cast<size_t>(rate) * 30);
  for (size_t i = 0; i < track.size(); ++i) {
    // The time since the last beat: it falls back to 0 every half second, and only its first 10 ms
    // carry the click.
    const double t = std::fmod(static_cast<double>(i) / rate, 0.5);
    if (t < 0.01) track[i] = static_cast<short>(25000 * std::exp(-t * 400) * std::sin(2 * M_PI * 1000 * t));
  }
  // Feeds whole buffers of 1024 samples. The 1016 samples left at the end are not used.
  for (size_t at = 0; at + 1024 <= track.size(); at += 1024) analyser.process_input(track.data() + at, 1024);
  EXPECT_NEAR(panel.get_bpm(), 120.0f, 1.0f);
}

TEST_F(LowerPanel, DestructorStoresTheDamping) {
  {
    tav_linksunten panel;
    panel.analyser_sliders[0]->set_value(0.75f);
    // The panel can be reached through lower_panel() only while it lives. Its destructor clears
    // that pointer and writes the damping slider to the settings.
    EXPECT_EQ(lower_panel(), &panel);
  }
  EXPECT_EQ(lower_panel(), nullptr);
  EXPECT_DOUBLE_EQ(config->get_double("/generators/", "dampvalue", 0), 0.75);
}

}  // namespace
