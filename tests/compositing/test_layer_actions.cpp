// Layer commands, fades, mouse, OSC, the "Layer" element, the value snapshot
// and the undo history, without drawing.
#include <gtest/gtest.h>
#include <media/tav_media_hooks.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_condcallback.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <widgets/tav_valuemodulator.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tav_compositing_fixture.h"

namespace {

// An OSC message built in a buffer of its own.
struct osc_message {
  // Declared before stream, because members are initialised in this order and stream writes into
  // this memory.
  char buffer[1024];
  osc::OutboundPacketStream stream{buffer, sizeof buffer};
  explicit osc_message(const char* address,
                       const std::function<void(osc::OutboundPacketStream&)>& args = {}) {
    stream << osc::BeginMessage(address);
    if (args) args(stream);
    stream << osc::EndMessage;
  }
  // The returned message points into buffer and copies nothing, so this object must outlive it. A
  // temporary osc_message inside a call's argument list lives until the whole statement ends,
  // which is long enough for on_osc_message.
  osc::ReceivedMessage received() const {
    return osc::ReceivedMessage(osc::ReceivedPacket(stream.Data(), stream.Size()));
  }
};

// Keeps the byte count of each reply and drops the contents.
struct fake_sink : tav_osc_reply_sink {
  std::vector<size_t> sizes;
  void send_reply(const char*, size_t size) override { sizes.push_back(size); }
};

// Reports whatever type id it was built with, so a test can put a "layer" or a "deletion area"
// under the mouse without building the real widget.
struct widget_of_type : tav_widget {
  explicit widget_of_type(int type) : type_(type) {}
  int type_id() override { return type_; }
  int type_;
};

struct LayerActions : ::testing::Test {
  compositing_env env;
  void SetUp() override { env.make_managers(); }
  // The hooks are shared by all tests and hold lambdas that capture a test's locals and env by
  // reference. They have to be replaced before those objects go away.
  void TearDown() override { compositing_host() = compositing_hooks(); }
  tav_track& first() { return *env.track(0); }
  // Each call makes a new source, so two placed layers never share a clip.
  tav_wptr<tav_layer> placed(int slot = 0) { return first().place_clip(env.fake_source(), slot); }
  // Sends the layer the command it gets when a linked button is let go. The link number travels as
  // a float because that is the type of the command field.
  void release(tav_layer& layer, int link) {
    t_widget_command c;
    c.command = static_cast<float>(link);
    c.kind = widget_event_release;
    layer.command(c);
  }
  // Milliseconds. In spite of the key's name, the delete button takes the length of its fade-out
  // from here as well.
  void set_fade_config(int ms) { env.config->set_int("/windows/misc/", "layer_default_fadein", ms); }
};

}  // namespace

// The limit is exact: with 100 ms the slot is empty right after the release, with 101 ms the layer
// stays and gets a modulator on its opacity plus a conditional callback that will remove it.
TEST_F(LayerActions, DeleteButtonRemovesAtOnceUpTo100MsAndFadesOutAbove) {
  set_fade_config(100);
  tav_wptr<tav_layer> quick = placed(0);
  release(*quick, tav_layer::link_delete);
  EXPECT_FALSE(first().layer_at(0));

  set_fade_config(101);
  tav_wptr<tav_layer> slow = placed(1);
  release(*slow, tav_layer::link_delete);
  ASSERT_TRUE(first().layer_at(1));  // still there while it fades
  ASSERT_TRUE(slow->opacity_slider->has_modulator());
  // has_modulator() is asserted first, so that this reference is taken only when a fade is really
  // running.
  const t_valuemodulator& m = slow->opacity_slider->modulator();
  EXPECT_EQ(m.mode, t_valuemodulator::go_to);
  EXPECT_DOUBLE_EQ(m.duration, 101.0);
  ASSERT_NE(slow->conditional_callbacks(), nullptr);
  // The callback removes the layer (command 11) once its time has passed.
  t_widget_command c;
  // Sent by hand, so the test need not wait for the 101 ms to pass.
  c.command = tav_layer::command_remove;
  slow->command(c);
  EXPECT_FALSE(first().layer_at(1));
}

// The removal time is part of the expression's text, so a single rounded digit would move it. A
// float, for instance, holds every whole millisecond only up to 16777216, less than five hours.
TEST_F(LayerActions, FadeConditionCarriesTheWholeSixtyFourBitTime) {
  set_fade_config(500);
  tav_wptr<tav_layer> layer = placed(0);
  release(*layer, tav_layer::link_delete);
  ASSERT_NE(layer->conditional_callbacks(), nullptr);
  // The clock is read a second time here, so the match relies on it giving the same frame time as
  // during the release.
  const std::string expected = "millis > " + std::to_string(gl_frame_clock_ms() + 500);
  bool found = false;
  // The layer may hold other callbacks too, so the list is searched. Text, command and the once
  // flag must all match in the same entry.
  for (const t_cond_cb& cb : layer->conditional_callbacks()->callbacks())
    found = found || (cb.expression == expected && cb.command == tav_layer::command_remove && cb.once);
  EXPECT_TRUE(found) << expected;
}

TEST_F(LayerActions, FadeInBelow101MsChangesNothingAndAbove101RampsFromZeroToTheOpacity) {
  tav_wptr<tav_layer> layer = placed(0);
  layer->opacity_slider->set_value(0.8f);
  // 100 ms counts as no fade: the opacity stays at 0.8 and no modulator is attached.
  layer->fade_in(100);
  EXPECT_FLOAT_EQ(layer->opacity(), 0.8f);
  EXPECT_FALSE(layer->opacity_slider->has_modulator());
  layer->fade_in(101);
  EXPECT_FLOAT_EQ(layer->opacity(), 0.0f);
  t_valuemodulator& m = layer->opacity_slider->modulator();
  // evaluate() takes a point in time, not an elapsed time, hence start_time is added. At 101 ms
  // the ramp has reached the opacity that was set before the fade.
  EXPECT_NEAR(m.evaluate(m.start_time + 101.0), 0.8, 1e-6);
}

TEST_F(LayerActions, HandleDragSetsTheScaleSymmetricallyAndEmptyLayersIgnoreCommands) {
  tav_wptr<tav_layer> layer = placed(0);
  // Translation centred: tx = 0; W = 4; handle at x = 3 -> |3 - 2| / 2 * 0.2.
  layer->handle1->x = 3.0f;
  t_widget_command c;
  c.command = tav_layer::link_handle1;
  c.kind = widget_event_press;
  layer->command(c);
  // The qualified call uses the base class's get_value and bypasses any override in the slider.
  // The scale still has its starting value of 0.2.
  EXPECT_FLOAT_EQ(layer->scale->tav_widget::get_value(), 0.2f);  // press: nothing
  layer->handle1->x = 3.0f;
  c.kind = widget_event_drag;
  layer->command(c);
  EXPECT_NEAR(layer->scale->tav_widget::get_value(), 0.1f, 1e-6);

  // A null clip makes an empty layer. The reset below would change the opacity of a layer with a
  // clip, so the 0.3 that survives shows the command was dropped.
  tav_wptr<tav_layer> empty = first().place_clip(tav_wptr<tav_widget>(), 1);
  empty->opacity_slider->set_value(0.3f);
  c.command = tav_layer::link_reset;
  c.kind = widget_event_release;
  empty->command(c);
  EXPECT_FLOAT_EQ(empty->opacity_slider->tav_widget::get_value(), 0.3f);
}

TEST_F(LayerActions, MouseDragMovesHalfTheTravelAcrossThePanelAndDropOnTheDeletionAreaRemoves) {
  tav_wptr<tav_layer> layer = placed(2);
  // The extents are left, top, right and bottom, so the panel is 200 wide and 150 high.
  layer->window_extents[0] = 100;
  layer->window_extents[1] = 100;
  layer->window_extents[2] = 300;
  layer->window_extents[3] = 250;
  t_widget_mouse_event e;
  e.kind = widget_event_press;
  e.x = 100;
  e.y = 100;
  // The press fixes the point from which the drag is measured; without it the drag below would
  // have no start.
  layer->handle_event(e);
  e.kind = widget_event_drag;
  e.x = 300;
  e.y = 175;
  layer->handle_event(e);
  // The mouse crossed the full width, 200 of 200, so the slider went from 0.5 down by half of 1 to
  // 0. Vertically it crossed 75 of 150, which takes 0.5 down by 0.25.
  EXPECT_NEAR(layer->translation_x_slider->get_value(), 0.0f, 1e-6);
  EXPECT_NEAR(layer->translation_y_slider->get_value(), 0.25f, 1e-6);

  tav_wptr<widget_of_type> other_layer(new widget_of_type(tav_layer::layer_type_id));
  // What happens on release depends on the type of the hovered widget. Over another layer this one
  // stays in its slot.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(other_layer));
  e.kind = widget_event_release;
  layer->handle_event(e);
  EXPECT_TRUE(first().layer_at(2));
  tav_wptr<widget_of_type> bin(new widget_of_type(tav_layer::deletion_area_type_id));
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>(bin));
  // The same release is sent again, and only the hovered widget differs from the first time.
  layer->handle_event(e);
  EXPECT_FALSE(first().layer_at(2));
  // The hovered widget is kept in a static registry, so it is cleared here to keep the bin from
  // reaching later tests.
  tav_widgetregistry::set_hovered(tav_wptr<tav_widget>());
}

TEST_F(LayerActions, DoubleClickResetsTheSliders) {
  tav_wptr<tav_layer> layer = placed(0);
  layer->rotation->set_value(0.9f);
  t_widget_mouse_event e;
  e.kind = widget_event_double_click;
  layer->handle_event(e);
  EXPECT_FLOAT_EQ(layer->rotation->tav_widget::get_value(), 0.5f);
}

TEST_F(LayerActions, OscWithoutArgumentANumberPreviewLoadAndOtherStrings) {
  fake_sink sink;
  set_osc_reply_sink(&sink);
  tav_wptr<tav_layer> layer = placed(0);
  layer->tav_widget::set_value(0.7f);
  // The return value says whether the message was handled. With no argument the layer's own value
  // drops from 0.7 to 0.
  EXPECT_TRUE(layer->on_osc_message(osc_message("/tav/track/1/layer/1").received(), ""));
  EXPECT_FLOAT_EQ(layer->tav_widget::get_value(), 0.0f);
  EXPECT_TRUE(layer->on_osc_message(
      osc_message("/tav/track/1/layer/1", [](osc::OutboundPacketStream& s) { s << 0.25f; }).received(), ""));
  EXPECT_FLOAT_EQ(layer->tav_widget::get_value(), 0.25f);
  // The words are matched with their case, so "Load" is not "load" and is reported as not handled.
  EXPECT_FALSE(layer->on_osc_message(
      osc_message("/tav/track/1/layer/1", [](osc::OutboundPacketStream& s) { s << "Load"; }).received(), ""));
  // "preview" is answered (the reply itself needs GL; handled either way).
  EXPECT_TRUE(layer->on_osc_message(
      osc_message("/tav/track/1/layer/1", [](osc::OutboundPacketStream& s) { s << "preview"; }).received(),
      ""));

  // "load" with a number: 0 leaves the layer empty, 1 copies editor clip 1.
  int asked = -1;
  compositing_host().duplicate_editor_clip = [&](int n) {
    asked = n;
    return env.fake_source();
  };
  EXPECT_TRUE(layer->on_osc_message(
      osc_message("/tav/track/1/layer/1", [](osc::OutboundPacketStream& s) { s << "load" << 0; }).received(),
      ""));
  EXPECT_FALSE(layer->clip());
  // For 0 the clip is taken away without asking the host for one.
  EXPECT_EQ(asked, -1);
  // The clip number may arrive as a float as well as an int; 1.0f reaches the hook as 1.
  EXPECT_TRUE(layer->on_osc_message(
      osc_message("/tav/track/1/layer/1", [](osc::OutboundPacketStream& s) { s << "load" << 1.0f; })
          .received(),
      ""));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(layer->clip());
  // The sink is a local variable, so its pointer must be withdrawn before the test returns.
  set_osc_reply_sink(nullptr);
}

TEST_F(LayerActions, OscLoadOfANameOutsideTheMediaFoldersLeavesTheLayerEmpty) {
  tav_wptr<tav_layer> layer = placed(0);
  bool made = false;
  compositing_host().new_clip_for_media = [&](tav_media_handle*) {
    made = true;
    return env.fake_source();
  };
  // No media cache here: nothing can be opened, whatever the name.
  EXPECT_TRUE(layer->on_osc_message(osc_message("/tav/track/1/layer/1",
                                                [](osc::OutboundPacketStream& s) {
                                                  s << "load"
                                                    << "/etc/passwd";
                                                })
                                        .received(),
                                    ""));
  // The host is asked for a clip only after the media was opened, so the hook was never reached.
  EXPECT_FALSE(made);
  EXPECT_FALSE(layer->clip());
}

TEST_F(LayerActions, MotorFaderFeedbackReplacesSingleDigitNumbersByActive) {
  first().place_clip(env.fake_source(), 0);
  tav_wptr<tav_layer> layer = first().place_clip(env.fake_source(), 1);
  std::vector<std::string> sent;
  // Only the address is recorded; the values do not matter here.
  compositing_host().send_named = [&](const std::string& address, float) { sent.push_back(address); };
  layer->refresh_feedback();
  EXPECT_TRUE(sent.empty());  // "send_to_motorfader" off
  compositing_host().send_to_motorfader = [] { return true; };
  layer->refresh_feedback();
  // Asserted, since the next line reads the first entry.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], "/tav/track/active/layer/active/Opacity");
}

TEST_F(LayerActions, UndoKeepsTenStatesDropsRedoOnPushAndRestoresOnlyPositionAndScale) {
  tav_wptr<tav_layer> layer = placed(0);
  // Twelve states are stored, and the two beyond the limit of ten are dropped.
  for (int i = 0; i < 12; ++i) {
    layer->translation_x_slider->set_value(0.05f * static_cast<float>(i));
    layer->store_undo_state();
  }
  EXPECT_EQ(layer->state_count(), 10u);

  layer->translation_x_slider->set_value(0.2f);
  layer->store_undo_state();
  layer->translation_x_slider->set_value(0.4f);
  layer->store_undo_state();
  // Changed after the last stored state, so that undo() has a rotation it could wrongly overwrite.
  layer->rotation->set_value(0.9f);
  // Steps back from the stored 0.4 to the stored 0.2.
  layer->undo();
  EXPECT_NEAR(layer->translation_x_slider->tav_widget::get_value(), 0.2f, 1e-5);
  EXPECT_FLOAT_EQ(layer->rotation->tav_widget::get_value(), 0.9f);
  layer->translation_x_slider->set_value(0.6f);
  // Storing after an undo discards the undone 0.4. The new state is the latest one, which is
  // position 0.
  layer->store_undo_state();
  EXPECT_EQ(layer->state_position(), 0);
  // Nothing is left to redo, so the slider keeps 0.6 and does not return to 0.4.
  layer->redo();
  EXPECT_NEAR(layer->translation_x_slider->tav_widget::get_value(), 0.6f, 1e-5);
}

TEST_F(LayerActions, LayerElementRoundTripKeepsEverySettingAndFindsItsClip) {
  tav_wptr<tav_layer> layer = placed(4);
  layer->opacity_slider->set_value(0.3f);
  layer->scale->set_value(0.4f);
  layer->rotation->set_value(0.6f);
  layer->translation_x_slider->set_value(0.7f);
  // The three choices get different indices, so that attributes swapped in saving or loading would
  // show.
  layer->scale_mode->select(3);
  layer->repeat_mode->select(2);
  layer->mode->select(1);
  layer->chain->set_value(1.0f);
  layer->fields[0]->set_value(12);
  layer->fields[2]->set_value(64);
  layer->fields[3]->set_value(48);
  TiXmlElement holder("Track");
  // Writes two siblings under the holder, the clip and the layer, joined by the clip's id. The
  // holder owns both elements, so the pointers below are good as long as it lives.
  layer->save_xml(&holder);
  TiXmlElement* clip = holder.FirstChildElement("Clip");
  TiXmlElement* saved = holder.FirstChildElement("Layer");
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(saved, nullptr);
  char id[16];
  // A precision of 6 pads with zeros: an id of 42 would be written as 000042.
  std::snprintf(id, sizeof id, "%.6d", layer->clip()->get_id());
  EXPECT_STREQ(saved->Attribute("clipid"), id);
  EXPECT_STREQ(saved->Attribute("positioninstack"), "4");

  // Loaded under an offset: a new clip reads the "Clip" element first.
  tav_wptr<tav_widget> fresh = env.fake_source();
  // The same offset goes to both loads; with different ones the layer would look for an id the
  // clip does not have.
  fresh->load_xml(clip, 1000);
  tav_wptr<tav_layer> copy = first().place_clip(tav_wptr<tav_widget>(), 6);
  copy->load_xml(saved, 1000);
  EXPECT_TRUE(copy->has_clip(fresh));
  // The position comes from the file, not from slot 6 where the copy was placed.
  EXPECT_EQ(copy->position_in_stack, 4);
  EXPECT_NEAR(copy->opacity(), 0.3f, 1e-5);
  EXPECT_NEAR(copy->scale->tav_widget::get_value(), 0.4f, 1e-5);
  EXPECT_NEAR(copy->rotation->tav_widget::get_value(), 0.6f, 1e-5);
  EXPECT_NEAR(copy->translation_x_slider->tav_widget::get_value(), 0.7f, 1e-5);
  EXPECT_EQ(copy->scale_mode_index(), 3);
  EXPECT_EQ(copy->repeat_mode_index(), 2);
  EXPECT_EQ(copy->mode_index(), 1);
  EXPECT_TRUE(copy->chained());
  EXPECT_EQ(copy->fields[0]->get_int_value(), 12);
  // The clip shown before learned it lost the layer.
  EXPECT_EQ(dynamic_cast<tav_layer_source*>(fresh.get())->attached_layers().count(copy.get()), 1u);
}

TEST_F(LayerActions, LoadingReplacesTheClipThroughItsSetterSoTheOldClipIsTold) {
  tav_wptr<tav_layer> layer = placed(0);
  auto* old_source = dynamic_cast<tav_solid_source*>(layer->clip().get());
  TiXmlElement holder("Track");
  tav_wptr<tav_widget> other = env.fake_source();
  // A second layer shows `other` and writes itself.
  tav_wptr<tav_layer> writer = first().place_clip(other, 1);
  writer->save_xml(&holder);
  // The document's clip is known under its saved id once it was read.
  other->load_xml(holder.FirstChildElement("Clip"), 0);
  layer->load_xml(holder.FirstChildElement("Layer"), 0);
  EXPECT_TRUE(layer->has_clip(other));
  // Assigning the clip directly would leave the layer in the old source's list.
  EXPECT_EQ(old_source->attached_layers().count(layer.get()), 0u);
}

TEST_F(LayerActions, MissingAttributesTakeTheirDefaults) {
  tav_wptr<tav_layer> layer = placed(0);
  TiXmlElement bare("Layer");
  layer->load_xml(&bare, 0);
  EXPECT_EQ(layer->position_in_stack, -33);
  EXPECT_TRUE(layer->clip());                        // an unknown clip id keeps the clip
  EXPECT_EQ(layer->fields[2]->get_int_value(), 64);  // size 0: the media's size
  EXPECT_EQ(layer->fields[3]->get_int_value(), 48);
}

TEST_F(LayerActions, FilesOfVersion2599RescaleTheTranslationAnd2600DoNot) {
  // These sizes are static, so they are set back at the end for the tests that follow.
  compositing_env::render_w = 1000;
  compositing_env::render_h = 600;
  tav_wptr<tav_layer> layer = placed(0);
  layer->translation_x_slider->set_value_in_range(0.5, true);
  layer->translation_y_slider->set_value_in_range(0.3, true);
  TiXmlElement holder("Track");
  layer->save_xml(&holder);
  TiXmlElement* saved = holder.FirstChildElement("Layer");
  // Both passes read the same saved element; only the document version reported by the host
  // changes.
  for (int version : {2599, 2600}) {
    compositing_host().loading_document_version = [version] { return version; };
    tav_wptr<tav_layer> copy = first().place_clip(env.fake_source(), 3);
    copy->load_xml(saved, 0);
    // For 2599 both axes end at 0.512, from 0.5 * 1024 / 1000 and 0.3 * 1024 / 600. The cap at 1
    // is not reached with these numbers.
    const float fx = version == 2599 ? 1024.0f / 1000.0f : 1.0f;
    const float fy = version == 2599 ? 1024.0f / 600.0f : 1.0f;
    EXPECT_NEAR(copy->translation_x_slider->get_value_in_range(), 0.5f * fx, 1e-4) << version;
    EXPECT_NEAR(copy->translation_y_slider->get_value_in_range(), std::min(1.0f, 0.3f * fy), 1e-4) << version;
  }
  compositing_env::render_w = 640;
  compositing_env::render_h = 480;
}

TEST_F(LayerActions, StoreValuesFillsTheSnapshotUnderThePrefixOnlyWithAClip) {
  tav_wptr<tav_layer> layer = placed(0);
  layer->opacity_slider->set_value(0.4f);
  // The entry exists beforehand, so the test also shows that a stored value replaces an old one.
  std::map<std::string, float> values{{"p/opacity", 9.0f}};
  layer->store_values("p/", values);
  EXPECT_FLOAT_EQ(values["p/opacity"], 0.4f);
  EXPECT_FLOAT_EQ(values["p/scale"], 0.2f);
  EXPECT_FLOAT_EQ(values["p/translationx"], 0.5f);
  EXPECT_EQ(values.count("p/rotation"), 1u);
  EXPECT_EQ(values.count("p/reset"), 1u);
  std::map<std::string, float> none;
  // Without a clip not even the keys are created.
  first().place_clip(tav_wptr<tav_widget>(), 5)->store_values("q/", none);
  EXPECT_TRUE(none.empty());
}
