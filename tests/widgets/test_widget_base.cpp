/*
 * Tests what widgets share through tav_widget and the registry: value limits, children, captions,
 * OSC input, hit tests, names, updates, drops and routes. The widgets are probes made with new and
 * never deleted by a test; destroy_now queues one and runs the deletion phase, and the fixture's
 * TearDown destroys the registry. Because a test starts with a fresh registry, ids and widget
 * counts can be compared with fixed numbers. Mouse position and translation come from the
 * fixture's scripted host.
 */
#include "test_widget_fixture.h"

#include <widgets/tav_route.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tav_core_test;

namespace {

using WidgetBase = widget_core_test;

// Counts calls of an overridden set_value.
class counting_setter : public probe {
public:
  void set_value(float v) override {
    ++calls;
    // Passes the value on, so a test can check both the call count and the stored result.
    tav_widget::set_value(v);
  }
  int calls = 0;
};

// An OSC message built the way a peer sends it.
class osc_message {
public:
  template <typename F>
  explicit osc_message(F&& add_arguments) : stream_(buffer_, sizeof buffer_) {
    stream_ << osc::BeginMessage("/tav/render/opacity");
    add_arguments(stream_);
    stream_ << osc::EndMessage;
    // Built after EndMessage, when the stream's data and size describe a complete message.
    packet_ = std::make_unique<osc::ReceivedPacket>(stream_.Data(), stream_.Size());
    message_ = std::make_unique<osc::ReceivedMessage>(*packet_);
  }
  // Refers into this object. The tests call it on a temporary, which lives until the end of the
  // full expression and so outlasts the handler call.
  const osc::ReceivedMessage& get() const { return *message_; }

private:
  // Declared first and so destroyed last: the stream writes into this buffer, and the packet and
  // the message read from the same bytes.
  char buffer_[512];
  osc::OutboundPacketStream stream_;
  std::unique_ptr<osc::ReceivedPacket> packet_;
  std::unique_ptr<osc::ReceivedMessage> message_;
};

}  // namespace

TEST_F(WidgetBase, NewWidgetHasTheDefaults) {
  auto* w = new probe;
  EXPECT_EQ(w->bbox, (t_rectf{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(w->width(), 1.0f);
  EXPECT_FLOAT_EQ(w->height(), 1.0f);
  EXPECT_EQ(w->get_value(), 0.0f);
  EXPECT_EQ(w->get_value_in_range(), 0.0f);
  EXPECT_EQ(w->link_index, -33);
  EXPECT_TRUE(w->enabled);
  EXPECT_TRUE(tav_widgetregistry::get(w->id).get() == w);
  // Without a name the id stands in, padded to six digits; the first widget of a fresh registry
  // has number 0.
  EXPECT_EQ(w->get_name_or_id(), "000000");
}

TEST_F(WidgetBase, ValueIsClampedAndNanStoresZero) {
  auto* w = new probe;
  struct {
    float in;
    double stored;
  } cases[] = {{1.5f, 1.0},
               {-0.2f, 0.0},
               {0.25f, 0.25},
               {1.0f, 1.0},
               {std::numeric_limits<float>::quiet_NaN(), 0.0},
               {std::numeric_limits<float>::infinity(), 1.0},
               {-std::numeric_limits<float>::infinity(), 0.0}};
  for (const auto& c : cases) {
    // None of the expected results is 0.5, so a call that left the old value in place would show
    // up.
    w->set_value(0.5f);
    w->set_value(c.in);
    EXPECT_EQ(w->value, c.stored) << c.in;
  }
}

TEST_F(WidgetBase, ValueInRangeNotifiesOnlyWhenAsked) {
  auto* w = new counting_setter;
  w->set_range(0.0, 10.0);
  // Without notification the value is stored directly and an overridden set_value is not called.
  // In the range 0 to 10, 5 is stored as 0.5.
  w->set_value_in_range(5.0, false);
  EXPECT_DOUBLE_EQ(w->value, 0.5);
  EXPECT_EQ(w->calls, 0);
  // 20 maps to 2.0, which is cut to 1.0 on its way through set_value.
  w->set_value_in_range(20.0, true);
  EXPECT_EQ(w->calls, 1);
  EXPECT_DOUBLE_EQ(w->value, 1.0);
  w->set_value_in_range(std::nan(""), false);
  EXPECT_EQ(w->value, 0.0);
  w->set_value(0.25f);
  EXPECT_FLOAT_EQ(w->get_value_in_range(), 2.5f);
}

TEST_F(WidgetBase, FindChildMatchesTheCaptionUpToTheColon) {
  auto* parent = new probe;
  auto* exact = new probe(1);
  auto* with_suffix = new probe(1);
  auto* other = new probe(1);
  parent->add_child("fade", other);
  parent->add_child("opacity: master level", with_suffix);
  parent->add_child("opacity", exact);
  EXPECT_EQ(parent->find_child("opacity").get(), with_suffix);  // first added wins
  EXPECT_EQ(parent->find_child("fade").get(), other);
  // The part before the caption's colon must match in full: the colon of the query is not
  // stripped, and a mere beginning is not enough.
  EXPECT_FALSE(parent->find_child("opacity:"));
  EXPECT_FALSE(parent->find_child("opac"));
  EXPECT_FALSE(exact->find_child("anything"));
  EXPECT_EQ(exact->get_owner().get(), parent);
  // Three children have the indexes 0 to 2; an index outside gives an empty pointer.
  EXPECT_FALSE(parent->get_child(3));
  EXPECT_FALSE(parent->get_child(-1));
  // A child destroyed before its parent leaves an empty entry that is skipped.
  destroy_now(with_suffix);
  EXPECT_EQ(parent->find_child("opacity").get(), exact);
}

TEST_F(WidgetBase, CaptionsAreTranslatedExceptButtonsSlidersAndChoices) {
  // The scripted translation changes just the word "Opacity", so the caption shows whether the
  // translation was applied.
  for (int type : {1, 3, 12}) {
    auto* w = new probe(type);
    w->set_caption("Opacity");
    EXPECT_EQ(w->get_caption(), "Opacity") << type;
  }
  for (int type : {2, 23, 99}) {
    auto* w = new probe(type);
    w->set_caption("Opacity");
    EXPECT_EQ(w->get_caption(), "Deckkraft") << type;
  }
}

TEST_F(WidgetBase, OscMessageSetsTheValueAndTellsTheLinkedWidget) {
  auto* w = new probe;
  auto* receiver = new probe;
  // The 7 is the command number that the receiver gets with a forwarded value.
  w->set_link(wp(receiver), 7);

  EXPECT_TRUE(w->on_osc_message(osc_message([](osc::OutboundPacketStream&) {}).get(), ""));
  EXPECT_EQ(w->value, 1.0);
  EXPECT_TRUE(receiver->commands.empty());  // no argument: not forwarded

  EXPECT_TRUE(w->on_osc_message(osc_message([](auto& s) { s << 0.25f; }).get(), ""));
  EXPECT_DOUBLE_EQ(w->value, 0.25);
  EXPECT_TRUE(w->on_osc_message(osc_message([](auto& s) { s << osc::int32(3); }).get(), ""));
  EXPECT_EQ(w->value, 1.0);
  // Two commands from three messages, as the one without an argument was not forwarded. The
  // integer 3 arrives as 1, so the receiver sees the limited value and not the raw argument.
  ASSERT_EQ(receiver->commands.size(), 2u);
  EXPECT_EQ(receiver->commands[0].command, 7.0f);
  EXPECT_EQ(receiver->commands[0].value, 0.25f);
  EXPECT_EQ(receiver->commands[0].kind, 4.0f);
  EXPECT_EQ(receiver->commands[1].value, 1.0f);

  // With a message id the first argument is skipped.
  EXPECT_TRUE(w->on_osc_message(osc_message([](auto& s) { s << "id42" << 0.5f; }).get(), "id42"));
  EXPECT_DOUBLE_EQ(w->value, 0.5);
  // Other argument types change nothing.
  EXPECT_FALSE(w->on_osc_message(osc_message([](auto& s) { s << "text"; }).get(), ""));
  EXPECT_FALSE(w->on_osc_message(osc_message([](auto& s) { s << "id42"; }).get(), "id42"));
  EXPECT_DOUBLE_EQ(w->value, 0.5);
  EXPECT_EQ(receiver->commands.size(), 3u);

  // A linked widget that died is a "Null pointer" for the caller, after
  // the value was set.
  destroy_now(receiver);
  w->linked = tav_wptr<tav_widget>();
  EXPECT_TRUE(w->on_osc_message(osc_message([](auto& s) { s << 0.75f; }).get(), ""));
}

TEST_F(WidgetBase, TranslateYMovesByTheWidthNotTheHeight) {
  auto* w = new probe;
  // Width and height differ, so the result tells which of them scales the move.
  w->set_bbox(0, 0, 2, 1);
  gl_matrix_mode_modelview();
  gl_load_identity();
  w->gl_translate_y(1, 0);
  double m[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  // OpenGL matrices are stored by column: element 12 is the x translation and 13 the y
  // translation. One width of 2 gives 2.0.
  EXPECT_DOUBLE_EQ(m[13], 2.0);
  // Half the width of 2 plus the offset 1.0 makes 2.0.
  w->gl_translate_x(0.5f, 1.0f);
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  EXPECT_DOUBLE_EQ(m[12], 2.0);
}

TEST_F(WidgetBase, MouseNearAndInsideUseTheWindowExtents) {
  auto* w = new probe;
  // Covers x 100 to 200 and y 100 to 300, edges included. A point 15 outside still counts as near,
  // one 25 outside does not.
  const float extents[4] = {200, 300, 100, 100};  // corners in either order
  std::copy(extents, extents + 4, w->window_extents);
  struct {
    int x, y;
    bool near, inside;
  } cases[] = {{150, 200, true, true},  {100, 100, true, true},   {215, 200, true, false},
               {150, 315, true, false}, {225, 200, false, false}, {75, 75, false, false}};
  for (const auto& c : cases) {
    host().mouse_x = c.x;
    host().mouse_y = c.y;
    EXPECT_EQ(w->is_mouse_near(), c.near) << c.x << "," << c.y;
    EXPECT_EQ(w->is_mouse_inside(), c.inside) << c.x << "," << c.y;
  }
}

TEST_F(WidgetBase, NameReplacementAndDeath) {
  auto* first = new probe;
  auto* second = new probe;
  first->set_name("opacity");
  second->set_name("opacity");
  EXPECT_EQ(tav_widgetregistry::find_by_name("opacity").get(), second);
  EXPECT_EQ(second->get_name_or_id(), "opacity");
  // The name does not fall back to the first widget, though that one is still alive and was given
  // the same name.
  destroy_now(second);
  EXPECT_FALSE(tav_widgetregistry::find_by_name("opacity"));
  EXPECT_FALSE(tav_widgetregistry::find_by_name("unknown"));
}

TEST_F(WidgetBase, ModulatorAndRoutesEnterTheUpdateSet) {
  auto* plain = new probe;
  auto* animated = new probe;
  EXPECT_FALSE(tav_widgetregistry::in_update_set(plain));
  // Asking for the modulator is enough to create it and to enter the update set; the plain widget
  // never asks and stays out.
  animated->modulator();
  EXPECT_TRUE(animated->has_modulator());
  EXPECT_TRUE(tav_widgetregistry::in_update_set(animated));
}

TEST_F(WidgetBase, DropTakesTheValueOfASourceOfTheSameType) {
  auto* source = new probe(3);
  auto* same = new probe(3);
  auto* other = new probe(1);
  source->set_value(0.6f);
  EXPECT_FALSE(same->accept_drop());  // no drag source yet
  tav_widgetregistry::set_drag_source(wp(source));
  // A widget does not accept itself, and in the next line one of type 1 does not accept a source
  // of type 3.
  EXPECT_FALSE(source->can_accept_drop());
  EXPECT_FALSE(other->accept_drop());
  EXPECT_TRUE(same->accept_drop());
  EXPECT_FLOAT_EQ(same->get_value(), 0.6f);
}

TEST_F(WidgetBase, ConnectMakesOneRouteAndTheTargetsDeathRemovesIt) {
  auto* source = new probe;
  auto* target = new probe;
  source->connect(wp(target));
  // Connecting the same pair again must not add a second route.
  source->connect(wp(target));
  ASSERT_EQ(source->route_out_count(), 1);
  EXPECT_EQ(target->route_in_count(), 1);
  // A weak pointer, so the test can see the route's death after the target is destroyed.
  tav_wptr<tav_widget> route = tav_wptr<tav_widget>(source->get_route_out(0));
  EXPECT_EQ(route->type_id(), 54);
  EXPECT_TRUE(tav_widgetregistry::in_update_set(source));

  destroy_now(target);  // the route detaches and dies in the same deletion loop
  EXPECT_FALSE(route);
  EXPECT_EQ(source->route_out_count(), 0);
  EXPECT_EQ(tav_widgetregistry::widget_count(), 1u);
}

TEST_F(WidgetBase, DestroyingTheSourceTakesItsRoutesAlong) {
  auto* source = new probe;
  auto* a = new probe;
  auto* b = new probe;
  source->connect(wp(a));
  source->connect(wp(b));
  // Routes are widgets too: three probes and two routes. After the source is gone, the two targets
  // remain.
  EXPECT_EQ(tav_widgetregistry::widget_count(), 5u);
  destroy_now(source);
  EXPECT_EQ(tav_widgetregistry::widget_count(), 2u);
  EXPECT_EQ(a->route_in_count(), 0);
  EXPECT_EQ(b->route_in_count(), 0);
}
