// A routed pair of sliders saved with the widget XML and loaded into fresh
// widgets: the route comes back with its formula and finds its target.
#include "test_route_fixture.h"

#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_route.h>
#include <widgets/tav_slider.h>

#include <tinyxml.h>

using namespace tav_widget_test;

using RouteXml = widget_test;

TEST_F(RouteXml, RoundTripKeepsFormulaAndEnds) {
  tav_test::dialogs().clear();
  // The source is the first widget of the run: saved as "000000", which
  // must load as a number, not as a name.
  auto* from = new tav_slider;
  auto* to = new tav_slider;
  ASSERT_EQ(from->id, 0);
  from->connect(ptr(to));
  from->get_route_out(0)->set_expression("2 * x // double it");

  TiXmlElement document("Document");
  from->save_xml(&document);
  to->save_xml(&document);
  TiXmlElement* saved_from = document.FirstChildElement("Slider");
  ASSERT_NE(saved_from, nullptr);
  TiXmlElement* saved_to = saved_from->NextSiblingElement("Slider");
  ASSERT_NE(saved_to, nullptr);
  const TiXmlElement* route_element =
      saved_from->FirstChildElement("InnerWidget")->FirstChildElement("Route");
  ASSERT_NE(route_element, nullptr);
  EXPECT_STREQ(route_element->Attribute("Function"), "2 * x // double it");
  EXPECT_STREQ(route_element->Attribute("from_id"), "000000");

  const int load_offset = 5000;
  auto* new_from = new tav_slider;
  auto* new_to = new tav_slider;
  new_from->load_xml(saved_from, load_offset);
  new_to->load_xml(saved_to, load_offset);
  ASSERT_EQ(new_from->route_out_count(), 1);
  tav_route* loaded = new_from->get_route_out(0).get();
  EXPECT_EQ(loaded->expression(), "2 * x // double it");

  new_from->set_value(0.3f);
  frame_pass();
  ASSERT_TRUE(loaded->target());
  EXPECT_EQ(loaded->target().get(), new_to);
  EXPECT_FLOAT_EQ(new_to->get_value(), 0.6f);
  EXPECT_EQ(new_to->route_in_count(), 1);
  // The originals are untouched by the load.
  EXPECT_EQ(to->route_in_count(), 1);
  EXPECT_EQ(tav_test::dialogs().asked().size(), 0u);
}
