/*
 * Lets the operator edit a route's formula as text or with two sliders, and tries it on a private
 * parser before the route sees it. Typing and slider moves both end in check_expression, which
 * passes a formula that evaluates to the route while live update is ticked. Since the route can
 * change while the dialog is open, start_up keeps the first expression and restore_route puts it
 * back. start_up needs the finished controls, because it fills them from the configuration and the
 * route.
 */
#include <app/tav_config.h>
#include <app/tav_singleton.h>
#include <platform/tav_c_locale.h>
#include <tinyxml.h>
#include <widgets/tav_route.h>
#include <widgets/tav_routedialog.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <regex>

namespace {

constexpr const char* section = "/routeediting/";

}  // namespace

wxBEGIN_EVENT_TABLE(tav_routedialog, wxDialog)
  EVT_TEXT(tav_routedialog::id_expression, tav_routedialog::on_expression_changed)
  EVT_TEXT_ENTER(tav_routedialog::id_expression, tav_routedialog::on_expression_changed)
  EVT_COMBOBOX(tav_routedialog::id_expression, tav_routedialog::on_expression_changed)
  EVT_BUTTON(tav_routedialog::id_favourite, tav_routedialog::on_add_favourite)
wxEND_EVENT_TABLE()

tav_routedialog::tav_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, tav_route* edited,
                                 const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE), route(edited) {
  help_text = new wxStaticText(
      this, id_help,
      _("You can enter an expression here.\nEither you choose an expression from the list OR you type your "
        "own.\n\nAll incoming values have the range [0..1] and all \noutgoing Values should have the same "
        "range."));
  auto* separator = new wxStaticLine(this, wxID_ANY);
  base_label = new wxStaticText(this, wxID_ANY, _("Base"));
  range_label = new wxStaticText(this, wxID_ANY, _("Range"));
  // Whole positions 0 to 1000 stand for 0 to 1 in thousandths, so both sliders start at 0.5.
  base_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
  range_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
  const wxString builtin[] = {_("1.0 * x                         // the simplest - just pass"),
                              _("1.0 - x                         // the negative")};
  // Without wxTE_PROCESS_ENTER the EVT_TEXT_ENTER entry of the event table would not fire.
  expression_box = new wxComboBox(this, id_expression, "", wxDefaultPosition, wxDefaultSize, 2, builtin,
                                  wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
  update_while_typing_box = new wxCheckBox(this, wxID_ANY, _("update while typing"));
  status_text = new wxTextCtrl(this, id_status, _("Syntax OK"), wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP);
  ok_button = new wxButton(this, wxID_OK);
  favourite_button = new wxButton(this, id_favourite, _("OK + add to favourites"));
  cancel_button = new wxButton(this, wxID_CANCEL);
  (void)separator;
  base_slider->Bind(wxEVT_SCROLL_CHANGED, &tav_routedialog::on_slider_changed, this);
  base_slider->Bind(wxEVT_SCROLL_THUMBTRACK, &tav_routedialog::on_slider_changed, this);
  range_slider->Bind(wxEVT_SCROLL_CHANGED, &tav_routedialog::on_slider_changed, this);
  range_slider->Bind(wxEVT_SCROLL_THUMBTRACK, &tav_routedialog::on_slider_changed, this);
  update_while_typing_box->Bind(wxEVT_CHECKBOX, &tav_routedialog::on_update_while_typing, this);
  set_properties();
  do_layout();
  start_up();
}

tav_routedialog::~tav_routedialog() = default;

void tav_routedialog::set_properties() {
  SetTitle(_("Expression Editor"));
  status_text->SetMinSize(wxSize(254, 60));
  status_text->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  status_text->SetFont(wxFont(8, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  ok_button->SetDefault();
}

void tav_routedialog::do_layout() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(help_text, 0, wxALL | wxEXPAND, 5);
  auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
  // The grid fills row by row, so both labels must be added before both sliders to stand above
  // them.
  grid->Add(base_label, 0, wxALL, 2);
  grid->Add(range_label, 0, wxALL, 2);
  grid->Add(base_slider, 0, 0, 0);
  grid->Add(range_slider, 0, 0, 0);
  column->Add(grid, 1, wxALIGN_CENTER_HORIZONTAL, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(expression_box, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row->Add(update_while_typing_box, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  column->Add(row, 1, wxEXPAND, 0);
  column->Add(status_text, 0, wxALL | wxEXPAND, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok_button, 0, wxALL, 5);
  buttons->Add(favourite_button, 0, wxALL, 5);
  buttons->Add(cancel_button, 0, wxALL, 5);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizer(column);
  column->Fit(this);
  Layout();
  Centre();
}

void tav_routedialog::start_up() {
  scratch = std::make_unique<mu::Parser>();
  tav_route::define_functions(*scratch);
  // Bound to the dialog's own variables, so trying a formula does not read or change the route's
  // x, millis or delta.
  scratch->DefineVar("x", &scratch_x);
  scratch->DefineVar("millis", &scratch_millis);
  scratch->DefineVar("delta", &scratch_delta);
  original_expression = route != nullptr ? route->expression() : std::string();
  tav_singleton_hold<tav_config> config;
  update_while_typing_box->SetValue(config->get_bool(section, "updatewhiletyping", true));
  if (std::unique_ptr<TiXmlElement> saved = config->copy_section(section)) {
    // Saved favourites replace the two built-in entries, which stay only when none is saved.
    // on_add_favourite writes the whole list, so the built-ins become favourites themselves at the
    // first save.
    if (saved->FirstChildElement("favourite") != nullptr) {
      expression_box->Clear();
      for (TiXmlElement* f = saved->FirstChildElement("favourite"); f != nullptr;
           f = f->NextSiblingElement("favourite")) {
        const char* text = f->Attribute("expression");
        expression_box->Append(wxString::FromUTF8(text != nullptr ? text : ""));
      }
    }
  }
  // ChangeValue sends no text event, unlike SetValue, so filling the box does not run
  // check_expression.
  expression_box->ChangeValue(wxString::FromUTF8(original_expression));
  double base = 0, range = 0;
  // "0.250 + 0.500*x" puts the sliders at 250 and 500; a text without this shape leaves them in
  // the middle.
  if (find_linear(original_expression, &base, &range)) {
    base_slider->SetValue(static_cast<int>(1000 * base));
    range_slider->SetValue(static_cast<int>(1000 * range));
  }
}

std::string tav_routedialog::text() const { return std::string(expression_box->GetValue().utf8_str()); }

// Looks for a number, a sign and a number followed by "*x". No space may stand between star and x:
// "0.2 + 0.5*x" gives 0.2 and 0.5, while "0.2 + 0.5 * x" is no match. The outputs are written only
// on success.
bool tav_routedialog::find_linear(const std::string& text, double* base, double* range) {
  static const std::regex linear("([-+]?[0-9]*\\.?[0-9]+) *[-+] *([-+]?[0-9]*\\.?[0-9]+) *\\*x",
                                 std::regex::extended);
  std::smatch match;
  if (!std::regex_search(text, match, linear)) return false;
  const std::string a = match[1].str(), b = match[2].str();
  const char* end_a = nullptr;
  const char* end_b = nullptr;
  const double va = tav_c_locale::to_double(a.c_str(), &end_a);
  const double vb = tav_c_locale::to_double(b.c_str(), &end_b);
  if (end_a == a.c_str() || end_b == b.c_str()) return false;
  *base = va;
  *range = vb;
  return true;
}

// The C locale keeps the decimal point a point whatever the user's language, as the parser and
// find_linear expect. 0.25 and 0.5 give "0.250 + 0.500*x".
std::string tav_routedialog::linear_text(float base, float range) {
  return tav_c_locale::format("%.3f", base) + " + " + tav_c_locale::format("%.3f", range) + "*x";
}

void tav_routedialog::check_expression() {
  tav_singleton_hold<tav_config> config;
  // The stored flag also governs the syntax test: when it is off, neither the status text nor the
  // route changes.
  if (!config->get_bool(section, "updatewhiletyping", true)) return;
  const std::string expression = text();
  try {
    // Cut the same way as in prepare_parser, so a trailing note does not count as an error here
    // either.
    scratch->SetExpr(expression.substr(0, expression.find("//")));
    scratch->Eval();
  } catch (const mu::Parser::exception_type& error) {
    // Returning here keeps half-typed formulas away from the route, whose set_expression would
    // open a message box and fall back to the default at each failing keystroke.
    status_text->ChangeValue(wxString::FromUTF8(error.GetMsg()));
    return;
  }
  status_text->ChangeValue("Syntax Ok.");
  if (update_while_typing_box->GetValue() && route != nullptr) route->set_expression(expression);
}

// For the caller to run after a cancel; a route whose expression did not change is not parsed
// again.
void tav_routedialog::restore_route() {
  if (route != nullptr && route->expression() != original_expression)
    route->set_expression(original_expression);
}

void tav_routedialog::on_expression_changed(wxCommandEvent&) { check_expression(); }

void tav_routedialog::on_slider_changed(wxScrollEvent& event) {
  const float base = static_cast<float>(base_slider->GetValue()) * 0.001f;
  const float range = static_cast<float>(range_slider->GetValue()) * 0.001f;
  // No text event follows ChangeValue, so the check is called by hand.
  expression_box->ChangeValue(wxString::FromUTF8(linear_text(base, range)));
  check_expression();
  event.Skip();
}

void tav_routedialog::on_update_while_typing(wxCommandEvent& event) {
  tav_singleton_hold<tav_config> config;
  // Stored at once because check_expression reads the flag from the configuration.
  config->set_bool(section, "updatewhiletyping", update_while_typing_box->GetValue());
  event.Skip();
}

void tav_routedialog::on_add_favourite(wxCommandEvent&) {
  TiXmlElement carrier("unused_vehicle");
  auto add = [&carrier](const wxString& text) {
    TiXmlElement favourite("favourite");
    favourite.SetAttribute("expression", std::string(text.utf8_str()));
    // InsertEndChild stores a copy, so the local element may go out of scope.
    carrier.InsertEndChild(favourite);
  };
  for (unsigned i = 0; i < expression_box->GetCount(); ++i) add(expression_box->GetString(i));
  // The current text goes last, even when the list already has it.
  add(expression_box->GetValue());
  {
    tav_singleton_hold<tav_config> config;
    config->replace_children(section, carrier);
  }
  // EndModal is valid only under ShowModal; otherwise the return code alone carries the OK.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
}
