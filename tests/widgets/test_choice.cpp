/*
 * Checks how the choice controls toggle on release, what they send to their linked widget and how
 * they are saved. The plain choice and the toggleable text button reach the same values but differ
 * in the number of commands per release, so the tests compare whole command sequences. As in the
 * button tests, the owner's list is cleared before the step being measured.
 */
#include "test_route_fixture.h"

#include <widgets/tav_choice.h>

#include <tinyxml.h>

using namespace tav_widget_test;

namespace {

class Choices : public widget_test {
protected:
  void SetUp() override {
    widget_test::SetUp();
    owner_ = new probe_widget;
  }
  template <typename C>
  C* linked() {
    C* c = new C;
    c->set_link(ptr(owner_), 5);
    return c;
  }
  void release(tav_widget* w) { w->handle_event(mouse(widget_event_release, 0, 0, 10, 10, 5, 5)); }
  probe_widget* owner_ = nullptr;
};

struct sent {
  float value, kind;
};

// A failed ASSERT leaves just this helper, which protects the indexing below; the calling test
// carries on.
void expect_sent(const std::vector<t_widget_command>& got, const std::vector<sent>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].command, 5);
    EXPECT_FLOAT_EQ(got[i].value, want[i].value) << "command " << i;
    EXPECT_FLOAT_EQ(got[i].kind, want[i].kind) << "command " << i;
  }
}

// Toggling does not round or invert: 0.3 goes to 0, not to 1 or 0.7.
TEST(ToggleRule, EveryValueAboveZeroBecomesZero) {
  const struct {
    double from;
    float to;
  } cases[] = {{0, 1}, {0.3, 0}, {0.6, 0}, {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(tav_choice::toggled_value(c.from), c.to) << c.from;
}

TEST_F(Choices, ChoiceDefaults) {
  tav_choice* c = new tav_choice;
  tav_toggleabletextbutton* t = new tav_toggleabletextbutton;
  tav_openpanelchoice* o = new tav_openpanelchoice;
  for (tav_textbutton* b :
       {static_cast<tav_textbutton*>(c), static_cast<tav_textbutton*>(t), static_cast<tav_textbutton*>(o)}) {
    EXPECT_EQ(b->type_id(), 12);
    EXPECT_EQ(b->text, "x");
    EXPECT_EQ(b->alignment, 1);
    EXPECT_EQ(b->get_value(), 0.0f);
  }
}

// A release sends two commands. The first comes from the value change, with its kind derived from
// the value (1 gives kind 0, 0 gives kind 1); the second is the forwarded release, kind 1.
// Switching off therefore sends {0, 1} twice.
TEST_F(Choices, ChoiceSendsTheValueChangeThenTheRelease) {
  tav_choice* c = linked<tav_choice>();
  owner_->commands.clear();
  c->handle_event(mouse(widget_event_press, 0, 0, 10, 10, 5, 5));
  expect_sent(owner_->commands, {{0, 0}});
  EXPECT_EQ(c->get_value(), 0.0f) << "a press changes nothing";
  owner_->commands.clear();
  release(c);
  expect_sent(owner_->commands, {{1, 0}, {1, 1}});
  owner_->commands.clear();
  release(c);
  expect_sent(owner_->commands, {{0, 1}, {0, 1}});
}

// Here the release alone carries the new value, with no separate command for the change. In the
// second half {0.3, 0} comes from the test's own set_value and {0, 1} from the release.
TEST_F(Choices, ToggleableSendsOneCommandPerEvent) {
  tav_toggleabletextbutton* t = linked<tav_toggleabletextbutton>();
  owner_->commands.clear();
  release(t);
  expect_sent(owner_->commands, {{1, 1}});
  EXPECT_EQ(t->get_value(), 1.0f);
  owner_->commands.clear();
  t->set_value(0.3f);
  release(t);
  EXPECT_EQ(t->get_value(), 0.0f);
  expect_sent(owner_->commands, {{0.3f, 0}, {0, 1}});
}

// Flipping twice puts the flag back, so the toggleable button ends up with false.
TEST_F(Choices, DoubleClickFlipsTheToggleFlagOnlyForThePlainChoice) {
  tav_choice* c = linked<tav_choice>();
  tav_toggleabletextbutton* t = linked<tav_toggleabletextbutton>();
  c->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  t->handle_event(mouse(widget_event_double_click, 0, 0, 10, 10, 5, 5));
  EXPECT_TRUE(c->toggled);
  EXPECT_FALSE(t->toggled) << "the base handling runs twice for the event";
}

TEST_F(Choices, XmlUsesTheChoiceElement) {
  tav_toggleabletextbutton* t = linked<tav_toggleabletextbutton>();
  t->set_value(1.0f);
  TiXmlElement parent("Parent");
  t->save_xml(&parent);
  TiXmlElement* saved = parent.FirstChildElement("Choice");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("value"), "1");
  EXPECT_NE(saved->FirstChildElement("InnerWidget"), nullptr);

  tav_choice* c = linked<tav_choice>();
  owner_->commands.clear();
  TiXmlElement element("Choice");
  element.SetAttribute("value", "1");
  c->load_xml(&element, 0);
  EXPECT_EQ(c->get_value(), 1.0f);
  // Loading sends one command like any value change, with kind 0 because 1 is above the 0.01
  // threshold.
  expect_sent(owner_->commands, {{1, 0}});
  TiXmlElement bare("Choice");
  c->load_xml(&bare, 0);
  EXPECT_EQ(c->get_value(), 1.0f);
}

}  // namespace
