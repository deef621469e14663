/*
 * Checks how widgets and their routes are written to XML and restored, both as exact text and by
 * loading into a fresh registry. Saved ids are numbers of the saving run, so a load records them
 * under its context and routes find their ends through that record, or by name where a widget has
 * one. A route's target may be missing at first, as it is looked up when the route is evaluated; a
 * route whose source name is unknown is dropped.
 */
#include "test_widget_fixture.h"

#include <app/tav_dialog_seam.h>
#include <tests/support/tav_test_support.h>
#include <widgets/tav_route.h>

#include <tinyxml.h>

#include <string>

using namespace tav_core_test;

namespace {

using WidgetXml = widget_core_test;

// A widget with an element of its own around the base's "InnerWidget", as
// the controls have.
class saved_probe : public probe {
public:
  void save_xml(TiXmlElement* parent) override {
    TiXmlElement element("Probe");
    element.SetDoubleAttribute("value", value);
    tav_widget::save_xml(&element);
    // TinyXML inserts a copy, so the element must be complete, with the base's part inside, before
    // this call.
    parent->InsertEndChild(element);
  }
  void load_xml(TiXmlElement* element, int context) override {
    double v = 0;
    // A missing or unreadable attribute leaves the value as it is, and the inner element is still
    // loaded.
    if (element->QueryDoubleAttribute("value", &v) == TIXML_SUCCESS) set_value(static_cast<float>(v));
    if (TiXmlElement* inner = element->FirstChildElement("InnerWidget")) tav_widget::load_xml(inner, context);
  }
};

std::string to_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  // Prints without indentation or line breaks, so the result can be compared as a single string.
  printer.SetStreamPrinting();
  node.Accept(&printer);
  return printer.CStr();
}

TiXmlElement* inner_of(TiXmlElement& parent) { return parent.FirstChildElement("InnerWidget"); }

}  // namespace

TEST_F(WidgetXml, DefaultAttributesAreOmitted) {
  auto* plain = new probe;
  TiXmlElement parent("Parent");
  plain->save_xml(&parent);
  EXPECT_EQ(to_text(parent), "<Parent><InnerWidget id=\"000000\" /></Parent>");

  auto* moved = new probe;
  // Only x1 and y2 differ from the default box 0, 0, 1, 1, so just these two are written.
  moved->set_bbox(0.5f, 0.0f, 1.0f, 2.0f);
  TiXmlElement second("Parent");
  moved->save_xml(&second);
  EXPECT_EQ(to_text(second), "<Parent><InnerWidget id=\"000001\" bboxx1=\"0.5\" bboxy2=\"2\" /></Parent>");
}

TEST_F(WidgetXml, RouteBetweenUnnamedWidgetsSurvivesARoundTripIntoAFreshRegistry) {
  TiXmlDocument doc;
  // Points to the copy inside doc, which does not depend on the registry and can be read after the
  // registry is replaced.
  TiXmlElement* root = doc.InsertEndChild(TiXmlElement("Doc"))->ToElement();
  {
    // Numbers 0..6 taken by others, so the pair does not load at its old ids.
    for (int i = 0; i < 7; ++i) new probe;
    auto* source = new saved_probe;  // 7
    auto* target = new saved_probe;  // 8
    source->set_bbox(1, 2, 3, 4);
    source->set_value(0.4f);
    source->connect(wp(target));
    source->get_route_out(0)->set_expression("x * 0.5");
    source->save_xml(root);
    target->save_xml(root);
  }
  const std::string saved = to_text(*root);
  // set_bbox takes x1, y1, x2, y2, but the x pair is written before the y pair: 1, 2, 3, 4 comes
  // out as 1, 3, 2, 4. The route stands inside its source's element.
  EXPECT_NE(saved.find("<InnerWidget id=\"000007\" bboxx1=\"1\" bboxx2=\"3\" bboxy1=\"2\" bboxy2=\"4\">"
                       "<Route Function=\"x * 0.5\" from_id=\"000007\" to_id=\"000008\" />"),
            std::string::npos)
      << saved;

  tav_widgetregistry::destroy();
  tav_widgetregistry::create();
  const int context = 3000;
  // These get the numbers 0 and 1, so the saved 7 and 8 can be resolved only through what the load
  // records.
  auto* target = new saved_probe;  // loads in the opposite order, at new ids
  auto* source = new saved_probe;
  TiXmlElement* first = root->FirstChildElement("Probe");
  TiXmlElement* second = first->NextSiblingElement("Probe");
  target->load_xml(second, context);
  source->load_xml(first, context);
  EXPECT_EQ(source->bbox, (t_rectf{1, 2, 3, 4}));
  EXPECT_EQ(target->bbox, (t_rectf{0, 0, 1, 1}));
  EXPECT_EQ(source->load_context, context);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(7, context).get(), source);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(8, context).get(), target);

  ASSERT_EQ(source->route_out_count(), 1);
  tav_wptr<tav_route> route = source->get_route_out(0);
  EXPECT_EQ(route->expression(), "x * 0.5");
  EXPECT_EQ(tav_widgetregistry::top_level_widgets().back().get(), static_cast<tav_widget*>(route.get()));
  // The route finds its target at its first evaluation.
  tav_widgetregistry::run_updates();
  EXPECT_EQ(route->target().get(), target);
  EXPECT_FLOAT_EQ(target->get_value(), 0.2f);
  EXPECT_EQ(target->route_in_count(), 1);
}

TEST_F(WidgetXml, RouteFromANamedSourceIsRestoredByTheTarget) {
  TiXmlElement parent("Parent");
  {
    auto* named = new probe;
    named->set_name("master");
    auto* target = new probe;
    named->connect(wp(target));
    // The source itself is not saved, so the target's element has to carry the route.
    target->save_xml(&parent);
  }
  EXPECT_NE(to_text(parent).find("from_id=\"master\""), std::string::npos);

  tav_widgetregistry::destroy();
  tav_widgetregistry::create();
  auto* master = new probe;
  // The name must exist before the target is loaded, because the route's source is looked up by
  // it.
  master->set_name("master");
  auto* target = new probe;
  target->load_xml(inner_of(parent), 0);
  ASSERT_EQ(target->route_in_count(), 1);
  ASSERT_EQ(master->route_out_count(), 1);
  EXPECT_EQ(master->get_route_out(0)->target().get(), target);
  master->set_value(0.7f);
  // Shows that the restored route works: the source's 0.7 arrives unchanged.
  tav_widgetregistry::run_updates();
  EXPECT_FLOAT_EQ(target->get_value(), 0.7f);
}

TEST_F(WidgetXml, RouteFromNumberZeroLoadsAndUnknownNameIsSkipped) {
  tav_test::dialogs().clear();
  TiXmlDocument doc;
  // "000000" is the registry number of the first widget of the saving run:
  // a number like any other. "nobody" is a name nobody has.
  doc.Parse(
      "<InnerWidget id=\"000000\">"
      "<Route Function=\"x\" from_id=\"000000\" to_id=\"000007\"/>"
      "<Route Function=\"x\" from_id=\"nobody\" to_id=\"000000\"/>"
      "</InnerWidget>");
  auto* w = new probe;
  w->load_xml(doc.RootElement(), 0);
  // The route from "nobody" would have ended here and is gone. The other starts at this widget and
  // is kept, although nothing with the saved number 7 exists.
  EXPECT_EQ(w->route_in_count(), 0);
  ASSERT_EQ(w->route_out_count(), 1);
  EXPECT_EQ(w->get_route_out(0)->expression(), "x");
  EXPECT_EQ(tav_widgetregistry::widget_count(), 2u);  // the widget and its route
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(0, 0).get(), w);
  tav_test::dialogs().clear();
}

TEST_F(WidgetXml, RouteWithoutFunctionGetsTheDefaultExpression) {
  tav_test::dialogs().clear();
  TiXmlDocument doc;
  doc.Parse("<InnerWidget id=\"000001\"><Route from_id=\"000001\" to_id=\"000002\"/></InnerWidget>");
  auto* w = new probe;
  w->load_xml(doc.RootElement(), 0);
  ASSERT_EQ(w->route_out_count(), 1);
  // Compares the first seven characters, leaving open what follows them in the default.
  EXPECT_EQ(w->get_route_out(0)->expression().substr(0, 7), "1.0 * x");
  tav_test::dialogs().clear();
}

TEST_F(WidgetXml, LoadingReadsTheBoxAndRecordsTheSavedIdPerLoad) {
  auto* w = new probe;
  TiXmlDocument doc;
  doc.Parse("<InnerWidget id=\"000003\" bboxx2=\"5\"/>");
  w->load_xml(doc.RootElement(), 1);
  EXPECT_EQ(w->bbox.x2, 5.0f);
  // Loading the same element in another load keeps the later context.
  w->load_xml(doc.RootElement(), 2);
  // The widget remembers just the latest context, while the registry still finds it under both.
  EXPECT_EQ(w->load_context, 2);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(3, 1).get(), w);
  EXPECT_EQ(tav_widgetregistry::find_by_saved_id(3, 2).get(), w);
}

TEST_F(WidgetXml, DamagedSavedIdRecordsNothing) {
  // None of these fits an integer id, and converting such a double to an integer is undefined in
  // C++, so it has to be rejected first. The box next to it is still read.
  for (const char* text : {"nan", "1e300", "-1e300", "inf"}) {
    SCOPED_TRACE(text);
    auto* w = new probe;
    TiXmlDocument doc;
    doc.Parse((std::string("<InnerWidget id=\"") + text + "\" bboxx2=\"3\"/>").c_str());
    w->load_xml(doc.RootElement(), 0);
    EXPECT_EQ(w->bbox.x2, 3.0f);
    // Checked after each text with the earlier widgets still alive, so none of them may have left
    // a record.
    EXPECT_EQ(tav_widgetregistry::saved_id_record_count(), 0u);
  }
}
