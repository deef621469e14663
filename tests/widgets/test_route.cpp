/*
 * Covers a route, which evaluates a formula on its source's value and sets the result on its
 * target. The usual path is to set a formula, then call step(), which sets the source and runs one
 * frame pass. Dialogs are scripted: an answer is pushed before the call that opens the dialog, and
 * asked() tells afterwards what was shown. That record is shared, so the fixture clears it before
 * and after each test. Routes are deleted in a later pass, which the tests observe through
 * tracking pointers.
 */
#include "test_route_fixture.h"

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_route.h>

#include <app/tav_muparser.h>
#include <tinyxml.h>
#include <wx/defs.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tav_widget_test;

namespace {

// A route between two probes, made the way a Shift-drop makes it.
class Routes : public widget_test {
protected:
  void SetUp() override {
    // The base comes first, as the widgets made below need the registry it creates.
    widget_test::SetUp();
    tav_test::dialogs().clear();
    source = new probe_widget;
    target = new probe_widget;
    source->connect(ptr(target));
    route_ptr = source->get_route_out(0);
    // Stops the set-up if connecting made no route, before the pointer is dereferenced.
    ASSERT_TRUE(route_ptr);
    route = route_ptr.get();
  }
  void TearDown() override {
    tav_test::dialogs().clear();
    widget_test::TearDown();
  }
  // One frame: the source's update evaluates its routes.
  float step(float source_value) {
    // The value has to be set before the pass, since the pass evaluates the route; the returned
    // target value then belongs to this same input.
    source->set_value(source_value);
    frame_pass();
    return target->get_value();
  }

  probe_widget* source = nullptr;
  probe_widget* target = nullptr;
  tav_wptr<tav_route> route_ptr;
  tav_route* route = nullptr;
};

class fake_inputs : public tav_route_inputs {
public:
  // Keeps the arguments as they arrive, so that a test can see how the formula's numbers were
  // converted.
  double midi_value(int channel, int number) override {
    last_midi = {channel, number};
    return midi;
  }
  double keyboard_value(int modifiers, int key) override { return modifiers == 0 && key == 65 ? 1.0 : 0.0; }
  double dmx_value(int channel) override { return channel == 3 ? 0.25 : 0.0; }
  double midi = 0.0;
  std::pair<int, int> last_midi{-1, -1};
};

}  // namespace

TEST_F(Routes, NewRouteCopiesTheSourceValue) {
  EXPECT_EQ(route->expression(), "1.0 * x");
  EXPECT_EQ(route->type_id(), 54);
  EXPECT_FLOAT_EQ(step(0.37f), 0.37f);
  // Connecting again to the same target makes no second route.
  source->connect(ptr(target));
  EXPECT_FALSE(source->get_route_out(1));
}

TEST_F(Routes, CommentIsCutForTheParserButKept) {
  route->set_expression("2 * x // double it");
  EXPECT_FLOAT_EQ(step(0.3f), 0.6f);
  EXPECT_EQ(route->expression(), "2 * x // double it");
  // The label is the first 12 characters of the whole text, comment included. Only the parser gets
  // the shortened formula; the editor text and the saved file keep everything.
  EXPECT_EQ(route->label_text(), "2 * x // dou");
  TiXmlElement parent("InnerWidget");
  route->save_xml(&parent);
  const TiXmlElement* saved = parent.FirstChildElement("Route");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("Function"), "2 * x // double it");
  EXPECT_EQ(tav_test::dialogs().asked().size(), 0u);
}

TEST_F(Routes, LabelCountsCharactersNotBytes) {
  // "\xc3\xa9" is one character (e acute), "\xcf\x80" another (pi).
  route->set_expression("x * 2 // \xc3\xa9t\xc3\xa9 \xcf\x80 and more");
  // Nine characters up to the blank after the slashes, then three letters, make 12 characters in
  // 14 bytes. A cut after 12 bytes would lose the last letter.
  EXPECT_EQ(route->label_text(), "x * 2 // \xc3\xa9t\xc3\xa9");
  route->set_expression("x // short");
  // Ten characters, below the limit, so nothing is cut.
  EXPECT_EQ(route->label_text(), "x // short");
}

TEST_F(Routes, DeltaSumsTheIncreasesBeforeThisFramesStep) {
  // The sum grows only when the input rises: 0.2, then +0.3 gives 0.5, the fall to 0.3 adds
  // nothing, and +0.3 gives 0.8. The formula sees the sum as it was before the current step, so
  // the target lags one frame behind: 0.0, 0.2, 0.5, 0.5.
  route->set_expression("delta");
  const float inputs[] = {0.2f, 0.5f, 0.3f, 0.6f};
  const double targets[] = {0.0, 0.2, 0.5, 0.5};
  const double deltas[] = {0.2, 0.5, 0.5, 0.8};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(step(inputs[i]), targets[i], 1e-6);
    EXPECT_NEAR(route->delta(), deltas[i], 1e-6);
  }
}

TEST_F(Routes, ResultIsClampedToTheUnitRange) {
  // All cases run with x = 0.5. The clamp case cuts 1.5 to 0.4. A negative dividend keeps its sign
  // in mod, so -0.25 + 0.5 is 0.25; a result wrapped into 0..1 would give 1.25 and end at 1.0.
  // With no input readers set, wii and midi yield 0.
  const struct {
    const char* formula;
    float expected;
  } cases[] = {
      {"1.7", 1.0f},
      {"-0.3", 0.0f},
      {"clamp(x * 3, 0.2, 0.4)", 0.4f},
      {"ceil(x)", 1.0f},
      {"mod(2.5, 1)", 0.5f},
      {"mod(-0.25, 1) + 0.5", 0.25f},
      {"wii(1, 2) + 0.1", 0.1f},
      {"midi(0, 7)", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    route->set_expression(c.formula);
    EXPECT_EQ(route->expression(), c.formula);
    EXPECT_NEAR(step(0.5f), c.expected, 1e-6);
  }
  // No dialog was opened, so every formula above was accepted by the parser and none was replaced
  // by the default.
  EXPECT_EQ(tav_test::dialogs().asked().size(), 0u);
}

TEST_F(Routes, InputReadersAreReadEveryFrame) {
  fake_inputs inputs;
  set_route_inputs(&inputs);
  route->set_expression("midi(1.9, 7)");
  inputs.midi = 0.25;
  EXPECT_NEAR(step(0.0f), 0.25, 1e-6);
  // The channel 1.9 arrives as 1: it is truncated, not rounded.
  EXPECT_EQ(inputs.last_midi, std::make_pair(1, 7));
  // Not folded into a constant at parse time.
  inputs.midi = 0.75;
  EXPECT_NEAR(step(0.0f), 0.75, 1e-6);
  // The fake answers 1.0 for this key and 0.25 for this channel, so the product is 0.25.
  route->set_expression("keyboard(0, 65) * dmx(3)");
  EXPECT_NEAR(step(0.0f), 0.25, 1e-6);
  // The fake is a local object, so the registered pointer must be taken back before it goes out of
  // scope. From then on the readers yield 0.
  set_route_inputs(nullptr);
  EXPECT_NEAR(step(0.0f), 0.0, 1e-6);
}

TEST_F(Routes, PausedRouteFollowsTheSourceButSetsNothing) {
  route->set_expression("delta");
  step(0.2f);
  route->set_paused(true);
  // While paused, the rise from 0.2 to 0.6 still enters the sum and last_x. The target keeps the
  // 0.0 of the first step; an active route would have given it 0.2.
  step(0.6f);
  EXPECT_NEAR(route->delta(), 0.6, 1e-6);
  EXPECT_NEAR(route->last_x(), 0.6, 1e-6);
  EXPECT_NEAR(target->get_value(), 0.0, 1e-6);
  route->set_paused(false);
  // The input does not rise again, so the target receives the full sum of 0.6 gathered during the
  // pause.
  EXPECT_NEAR(step(0.6f), 0.6, 1e-6);
}

TEST_F(Routes, ParseErrorResetsTheFormulaAndKeepsTheText) {
  route->set_expression("2 * y +");
  // A reference to the live record, so the last check of the test also sees dialogs opened after
  // this line.
  const auto& asked = tav_test::dialogs().asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, tav_dialog_kind::message_box);
  const std::string& text = asked[0].message;
  EXPECT_EQ(text.rfind("Expression incorrect (", 0), 0u) << text;
  EXPECT_NE(text.find(") - reset to default [1.0 * x]"), std::string::npos) << text;
  // The default formula is in effect; the operator's text stays behind the
  // comment mark, saved and shown in the editor.
  EXPECT_EQ(route->expression(), "1.0 * x // 2 * y +");
  EXPECT_FLOAT_EQ(step(0.4f), 0.4f);
  // Evaluating the default formula opens no further dialog; the error is reported once, when the
  // text is set, and not in every frame.
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(Routes, FormulaMadeOnlyOfACommentIsAnError) {
  // Nothing is left once the comment is cut, and an empty formula is an error. The text is kept
  // whole behind the new mark, hence the two marks in a row.
  route->set_expression("// nothing");
  EXPECT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(route->expression(), "1.0 * x // // nothing");
  EXPECT_FLOAT_EQ(step(0.4f), 0.4f);
}

TEST_F(Routes, SyntaxCheckThroughAnotherParser) {
  mu::Parser check;
  // A parser of its own knows none of the route functions, so they have to be defined before clamp
  // can be checked.
  tav_route::define_functions(check);
  EXPECT_NO_THROW(route->prepare_parser("clamp(x, 0, 1) // fine", check));
  // One argument short of clamp's three. The error comes out as an exception instead of a dialog,
  // and the route's own formula stays as it was.
  EXPECT_THROW(route->prepare_parser("clamp(x, 0)", check), mu::Parser::exception_type);
  EXPECT_EQ(route->expression(), "1.0 * x");
}

TEST_F(Routes, RemovalIsDeferredToTheNextPass) {
  tav_wptr<tav_widget> watch = ptr(route);
  // Both ends forget the route at once, but the object lives until the next pass. That is why
  // remove() can be called on it a second time below.
  route->remove();
  EXPECT_FALSE(source->get_route_out(0));
  EXPECT_FALSE(target->get_route_in(0));
  // Asking twice queues it once.
  route->remove();
  EXPECT_TRUE(watch);
  frame_pass();
  EXPECT_FALSE(watch);
}

TEST_F(Routes, RouteDiesWithEitherEndpoint) {
  tav_wptr<tav_widget> watch = ptr(route);
  tav_wptr<tav_widget> target_watch = ptr(target);
  // The target is deleted right here and the source loses the route with it. The route object is
  // checked only after another pass, since its own deletion is deferred.
  destroy(target);
  EXPECT_FALSE(target_watch);
  EXPECT_FALSE(source->get_route_out(0));
  frame_pass();
  EXPECT_FALSE(watch);
}

TEST_F(Routes, ReleaseCommandsOfTheButtons) {
  source->toggled = true;
  target->toggled = true;
  // The last field is the kind: 0 for a press, 1 for a release. The first picks the button: 1
  // clears the toggled state of both ends, 2 opens the editor, 0 removes the route.
  route->command(t_widget_command{1, 0, 0, 0});  // a press does nothing
  EXPECT_TRUE(source->toggled);
  route->command(t_widget_command{1, 0, 0, 1});
  EXPECT_FALSE(source->toggled);
  EXPECT_FALSE(target->toggled);

  tav_test::dialogs().push(wxID_OK, "x * 0.5");
  route->command(t_widget_command{2, 0, 0, 1});
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].default_text, "1.0 * x");
  EXPECT_EQ(route->expression(), "x * 0.5");

  // The typed text comes back along with the cancel and must be ignored.
  tav_test::dialogs().push(wxID_CANCEL, "x * 0.1");
  route->command(t_widget_command{2, 0, 0, 1});
  EXPECT_EQ(route->expression(), "x * 0.5");

  tav_wptr<tav_widget> watch = ptr(route);
  route->command(t_widget_command{0, 0, 0, 1});
  frame_pass();
  EXPECT_FALSE(watch);
}

TEST_F(Routes, LoadedRouteResolvesItsTargetLater) {
  auto* other_source = new probe_widget;
  // Made with a saved id and a load offset instead of a target pointer. The route looks for its
  // target during the passes, so source and target may be loaded in either order.
  auto* loaded = new tav_route(ptr(other_source), 17, 1000);
  other_source->add_route(tav_wptr<tav_route>(loaded), false);
  loaded->make_top_level();
  other_source->set_value(0.8f);
  frame_pass();  // nothing known under (17, 1000): stays inert
  EXPECT_FALSE(loaded->target());

  auto* later = new probe_widget;
  record_saved_id(later, 17, 1000);
  frame_pass();
  ASSERT_TRUE(loaded->target());
  EXPECT_EQ(loaded->target().get(), later);
  // Finding the target and setting its value happen in the same pass, so no extra frame is needed.
  EXPECT_FLOAT_EQ(later->get_value(), 0.8f);
  EXPECT_TRUE(later->get_route_in(0));
}

TEST_F(Routes, SavedEndpointsUseNameOrId) {
  source->set_name("opacity");
  TiXmlElement parent("InnerWidget");
  route->save_xml(&parent);
  const TiXmlElement* saved = parent.FirstChildElement("Route");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("from_id"), "opacity");
  char id[16];
  // A widget without a name is saved by its number, padded to six digits: 1 becomes "000001". The
  // source has a name, which takes precedence over its number.
  std::snprintf(id, sizeof id, "%.6d", target->id);
  EXPECT_STREQ(saved->Attribute("to_id"), id);
}

TEST(RouteLabel, StaysOnTheCanvas) {
  const float w = 1700, h = 1000, u = 100;
  const struct {
    float sx, sy, tx, ty, ox, oy, x, y;
  } cases[] = {
      {100, 200, 300, 400, 0, 0, 200, 300},
      {100, 200, 300, 400, 50, -20, 250, 280},
      {0, 0, 0, 0, -40, -40, 10, 10},                           // at least 10 px from left and bottom
      {1700, 1000, 1700, 1000, 0, 0, w - 3 * u, h - 1.5f * u},  // room for the box at the top right
  };
  for (const auto& c : cases) {
    float x = 0, y = 0;
    // The label sits at the middle between the two ends plus the offset: (100 + 300) / 2 + 50 =
    // 250 and (200 + 400) / 2 - 20 = 280. It is then held between 10 and 1400 across, and between
    // 10 and 850 upwards.
    tav_route::label_position(c.sx, c.sy, c.tx, c.ty, c.ox, c.oy, w, h, &x, &y);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
  }
}

TEST_F(Routes, DraggingTheLabelMovesItAndOverThePanelDeletesIt) {
  // Press, drag, release are kinds 0, -1 and 1. The offset is the way from the press to the
  // pointer: 130 - 100 = 30 and 90 - 100 = -10. The second drag adds 5 to the 30.
  route->handle_event(mouse(0, 0, 0, 10, 10, 100, 100));
  route->handle_event(mouse(-1, 0, 0, 10, 10, 130, 90));
  route->handle_event(mouse(1, 0, 0, 10, 10, 130, 90));
  EXPECT_FLOAT_EQ(route->label_offset_x(), 30.0f);
  EXPECT_FLOAT_EQ(route->label_offset_y(), -10.0f);
  // A second drag adds to the offset.
  route->handle_event(mouse(0, 0, 0, 10, 10, 0, 0));
  route->handle_event(mouse(-1, 0, 0, 10, 10, 5, 5));
  route->handle_event(mouse(1, 0, 0, 10, 10, 5, 5));
  EXPECT_FLOAT_EQ(route->label_offset_x(), 35.0f);

  tav_wptr<tav_widget> watch = ptr(route);
  auto* panel = new probe_widget(4);  // the lower-left panel serves as the bin
  set_hovered(panel);
  route->handle_event(mouse(0, 0, 0, 10, 10, 0, 0));
  // The drag alone unhooks the route while the panel is hovered; it does not wait for a release.
  route->handle_event(mouse(-1, 0, 0, 10, 10, 5, 5));
  EXPECT_FALSE(source->get_route_out(0));
  frame_pass();
  EXPECT_FALSE(watch);
}

TEST_F(Routes, DoubleClickOpensTheEditor) {
  tav_test::dialogs().push(wxID_OK, "1 - x");
  // Kind 2 is the double click. The dialog is answered within this call, so its answer had to be
  // pushed first.
  route->handle_event(mouse(2, 0, 0, 10, 10, 5, 5));
  EXPECT_EQ(route->expression(), "1 - x");
  EXPECT_FLOAT_EQ(step(0.25f), 0.75f);
  ASSERT_EQ(tav_test::dialogs().asked().size(), 1u);
  EXPECT_EQ(tav_test::dialogs().asked()[0].title, "Expression Editor");
}
