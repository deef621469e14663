/*
 * Draws text with wxWidgets into a private RGBA picture and copies it into one OpenGL texture that
 * the text media take turns using. A new text, whether from a command, a dialog or a saved clip,
 * goes through set_text() to render(), which marks the picture as neither placed nor uploaded. The
 * next get_frame_texture() then calls upload(), which puts the background back over the previous
 * text and draws the new one. The first object creates the shared texture and the last one
 * releases it, so both need a current GL context.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <media/tav_cachedtext.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace {
// The trailing slash matters: the colour functions append a name directly, giving for example
// "/media/text/textFG".
const char* const section = "/media/text/";

// What every text media shares: the texture of the render size, the
// background picture that restores it, and who drew into it last.
struct t_shared {
  // Counts the living text media; the step from 0 to 1 creates the texture and the step back to 0
  // releases it.
  int users = 0;
  GLuint texture = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> background;  // BGRA of the whole texture
  // The rectangle of the texture that the last upload covered, already clipped to the texture; the
  // next upload restores the background there.
  int last_x = 0, last_y = 0, last_w = 0, last_h = 0;
  const tav_cachedtext* last_drawn = nullptr;
  unsigned name_counter = 0;
};

t_shared& shared() {
  static t_shared state;
  return state;
}

// Tries the host's render size, then the canvas size, then 1024 x 768. One side of zero or less
// discards both, so a size is never mixed from two sources.
void render_size(int& width, int& height) {
  width = height = 0;
  if (gl_get_host_hooks().query_render_size != nullptr) gl_get_host_hooks().query_render_size(width, height);
  if (width <= 0 || height <= 0) {
    width = gl_canvas_width();
    height = gl_canvas_height();
  }
  if (width <= 0 || height <= 0) {
    width = 1024;
    height = 768;
  }
}

void make_shared_state() {
  t_shared& s = shared();
  render_size(s.width, s.height);
  s.texture =
      tav_globalmediacache::get_texture(s.width, s.height, texture_kept, texture_uncompressed, GL_RGBA);
  const wxColour colour = tav_cachedtext::get_background_colour();
  int alpha = 255;
  {
    tav_singleton_hold<tav_config> config;
    alpha = std::clamp(config->get_int(section, "text_bg_alpha", 255), 0, 255);
  }
  // Four bytes per pixel in the order blue, green, red, alpha, matching the GL_BGRA uploads. The
  // buffer has the size of the texture, so one offset addresses the same pixel in both.
  s.background.resize(static_cast<size_t>(s.width) * s.height * 4);
  for (size_t i = 0; i < s.background.size(); i += 4) {
    s.background[i] = colour.Blue();
    s.background[i + 1] = colour.Green();
    s.background[i + 2] = colour.Red();
    s.background[i + 3] = static_cast<uint8_t>(alpha);
  }
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width, s.height, GL_BGRA, GL_UNSIGNED_BYTE, s.background.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Counts the whole texture as covered, so the first text upload rewrites the full background.
  s.last_x = s.last_y = 0;
  s.last_w = s.width;
  s.last_h = s.height;
  s.last_drawn = nullptr;
}

// Copies the rectangle (x, y, w, h) of a picture `row_length` wide into
// the bound texture at the same place.
void upload_region(const uint8_t* picture, int row_length, int skip_x, int skip_y, int x, int y, int w, int h,
                   GLenum format) {
  // A text placed entirely outside the texture gives a zero or negative size here, which OpenGL
  // must not be given.
  if (w <= 0 || h <= 0) return;
  // The row length lets OpenGL step through a picture wider than the copied part, and the skips
  // choose where in it to start. They are global GL state, so they go back to 0 below; otherwise
  // later uploads elsewhere would read their pixels at wrong offsets.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_x);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_y);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, picture);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}
}  // namespace

GLuint tav_cachedtext::shared_texture() { return shared().texture; }

tav_cachedtext::tav_cachedtext() {
  stored_kind = media_kind_text;
  if (shared().users++ == 0) make_shared_state();
}

tav_cachedtext::~tav_cachedtext() {
  t_shared& s = shared();
  // Without this, a new object allocated at the same address would pass for the one already in the
  // texture and would not be uploaded.
  if (s.last_drawn == this) s.last_drawn = nullptr;
  if (--s.users == 0) {
    tav_globalmediacache::release_texture(s.texture);
    s.background.clear();
  }
}

bool tav_cachedtext::open(const std::string& name) {
  std::string file = name;
  // A name that already has the prefix is kept, so a stored name stays the same. Any other gets
  // the prefix and a running number, which keeps equal texts apart: "Title" with the counter at 3
  // becomes "(tav_text)Title3".
  if (file.compare(0, std::string(name_prefix).size(), name_prefix) != 0) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%u", shared().name_counter++);
    file = std::string(name_prefix) + name + counter;
  }
  source_file = t_media_path::parse(file);
  int w = 0, h = 0;
  render_size(w, h);
  // The media has the render size, not the size of the text, and consists of a single frame.
  set_format(w, h, 1, 1000.0f, false, false);
  if (pixels_.empty()) render();  // a blank until the text arrives
  return true;
}

wxFont tav_cachedtext::get_font() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  const std::string fallback(font.GetNativeFontInfoDesc().utf8_str());
  std::string description;
  {
    tav_singleton_hold<tav_config> config;
    description = config->get_string(section, "font_string", fallback);
  }
  // Nothing was chosen, or the default was, so the system font is returned without parsing its
  // description.
  if (description == fallback) return font;
  wxFont chosen = font;
  // A description Pango cannot make a usable font of leaves the default.
  if (!chosen.SetNativeFontInfo(wxString::FromUTF8(description)) || !chosen.IsOk() ||
      chosen.GetPointSize() <= 0) {
    report_error(("Cannot use the text font \"" + description + "\": the default font is used").c_str());
    return font;
  }
  return chosen;
}

wxColour tav_cachedtext::load_colour(const std::string& name, const wxColour& fallback) {
  tav_singleton_hold<tav_config> config;
  const std::string where = section + name;
  return wxColour(static_cast<unsigned char>(config->get_int(where, "col_r", fallback.Red())),
                  static_cast<unsigned char>(config->get_int(where, "col_g", fallback.Green())),
                  static_cast<unsigned char>(config->get_int(where, "col_b", fallback.Blue())), 255);
}

void tav_cachedtext::store_colour(const std::string& name, const wxColour& colour) {
  tav_singleton_hold<tav_config> config;
  const std::string where = section + name;
  config->set_int(where, "col_r", colour.Red());
  config->set_int(where, "col_g", colour.Green());
  config->set_int(where, "col_b", colour.Blue());
}

wxColour tav_cachedtext::get_foreground_colour() { return load_colour("textFG", *wxWHITE); }
wxColour tav_cachedtext::get_background_colour() { return load_colour("textBG", *wxBLACK); }
// Only the setting changes here; a picture that is already rendered keeps its colours until its
// next render().
void tav_cachedtext::set_foreground_colour(const wxColour& colour) { store_colour("textFG", colour); }
void tav_cachedtext::set_background_colour(const wxColour& colour) { store_colour("textBG", colour); }

void tav_cachedtext::set_text(const std::string& text) {
  text_ = text;
  render();
}

void tav_cachedtext::render() {
  // An empty text becomes one space, so there is always something to measure and draw.
  if (text_.empty()) text_ = " ";
  // A semicolon stands for a line break, so "one;two" is drawn on two lines. The change is made in
  // text_ itself, so get_name() and write_xml() return the line break as well.
  std::replace(text_.begin(), text_.end(), ';', '\n');
  const wxString text = wxString::FromUTF8(text_);
  const wxFont font = get_font();
  wxCoord w = 0, h = 0;
  {
    // Measuring needs a device context with a bitmap selected; the size of this one does not limit
    // the measured text.
    wxBitmap probe(100, 100, 24);
    wxMemoryDC dc(probe);
    dc.SetFont(font);
    dc.GetMultiLineTextExtent(text, &w, &h);
  }
  // A bitmap needs at least one pixel in each direction.
  w = std::max<wxCoord>(w, 1);
  h = std::max<wxCoord>(h, 1);
  int alignment = 1, bg_alpha = 255;
  {
    tav_singleton_hold<tav_config> config;
    alignment = config->get_int(section, "text_Halignment", 1);
    bg_alpha = std::clamp(config->get_int(section, "text_bg_alpha", 255), 0, 255);
  }
  const wxColour fg = get_foreground_colour(), bg = get_background_colour();
  wxImage blank(w, h, true);
  wxBitmap bitmap(blank, 24);
  {
    // The block destroys the device context before the bitmap is converted below; wxWidgets wants
    // a bitmap deselected before it is used elsewhere.
    wxMemoryDC dc(bitmap);
    dc.SetFont(font);
    dc.SetBackground(wxBrush(bg));
    dc.Clear();
    dc.SetTextForeground(fg);
    // The label rectangle is exactly as large as the text, so alignment only shifts lines that are
    // shorter than the longest one.
    int align = wxALIGN_LEFT | wxALIGN_TOP;
    if (alignment == 1) align = wxALIGN_CENTRE;
    if (alignment == 2) align = wxALIGN_RIGHT;
    dc.DrawLabel(text, wxRect(0, 0, w, h), align);
  }
  const wxImage image = bitmap.ConvertToImage();
  const unsigned char* rgb = image.GetData();
  pixels_.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    const uint8_t r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    pixels_[i * 4] = r;
    pixels_[i * 4 + 1] = g;
    pixels_[i * 4 + 2] = b;
    // Only pixels of exactly the text colour become opaque. With white text and a background alpha
    // of 128, a pixel of 255, 255, 255 gets alpha 255, while a smoothed edge pixel of 200, 200,
    // 200 gets 128 like the background.
    const bool in_text_colour = r == fg.Red() && g == fg.Green() && b == fg.Blue();
    pixels_[i * 4 + 3] = in_text_colour ? 255 : static_cast<uint8_t>(bg_alpha);
  }
  image_width_ = w;
  image_height_ = h;
  // The new picture may have another size, so its place must be computed again. Giving up
  // last_drawn makes the next get_frame_texture() upload it.
  placed_ = false;
  if (shared().last_drawn == this) shared().last_drawn = nullptr;
}

std::string tav_cachedtext::edit_text(const std::string& proposed) {
  if (proposed != wxGetTranslation("New Text").ToStdString()) return text_;
  t_dialog_request request;
  request.kind = tav_dialog_kind::text_entry;
  request.title = wxGetTranslation("New text").ToStdString();
  request.message = request.title;
  request.default_text = text_;
  request.style = wxOK | wxCANCEL | wxCENTRE | wxTE_MULTILINE;
  const t_dialog_answer answer = dialog_seam().ask(request);
  set_text(answer.result == wxID_OK ? answer.text : std::string(no_text));
  return text_;
}

void tav_cachedtext::notify_mouse(float, float, int state) {
  // Passes the very string that edit_text() compares with, so state 2 opens the dialog in whatever
  // language is active.
  if (state == 2) edit_text(wxGetTranslation("New Text").ToStdString());
}

void tav_cachedtext::write_xml(TiXmlElement* clip_element) {
  if (clip_element == nullptr) return;
  TiXmlElement element("MediaText");
  element.SetAttribute("Text", text_);
  // TinyXML inserts a copy, so the local element may go out of scope afterwards.
  clip_element->InsertEndChild(element);
}

void tav_cachedtext::read_xml(TiXmlElement* clip_element) {
  if (clip_element == nullptr) return;
  const TiXmlElement* element = clip_element->FirstChildElement("MediaText");
  const char* text = element != nullptr ? element->Attribute("Text") : nullptr;
  // A clip without the element or the attribute leaves the current text unchanged.
  if (text != nullptr) set_text(text);
}

bool tav_cachedtext::handle_command(const std::vector<std::string>& arguments, const std::string& command) {
  if (arguments.empty()) return true;
  // With an empty command the verb is the first argument, otherwise the second. Both {"settext",
  // "Hi"} with an empty command and {"x", "settext", "Hi"} with a non-empty one set "Hi". A verb
  // without a following text returns false.
  size_t next = command.empty() ? 0 : 1;
  if (next + 1 >= arguments.size() || arguments[next] != "settext") return false;
  set_text(arguments[next + 1]);
  return true;
}

// Alignment 1 centres: a text 200 wide in 1024 with anchor 0 lands at 512 - 100 = 412. One 1200
// wide lands at -88, so its first 88 columns are cut. An unknown alignment keeps the previous
// place.
int tav_cachedtext::place_x(int alignment, int anchor, int render_width, int w, int previous) {
  if (alignment == 0) return anchor;
  if (alignment == 1) return render_width / 2 - w / 2 + anchor;
  if (alignment == 2) return anchor + render_width - w;
  return previous;
}

// Alignment 0 measures the anchor from the last row: a height of 100 in 768 with anchor 20 gives
// 648. Alignment 1 measures it from row 0 and gives 20.
int tav_cachedtext::place_y(int alignment, int anchor, int render_height, int h, int previous) {
  if (alignment == 0) return render_height - h - anchor;
  if (alignment == 1) return anchor;
  return previous;
}

void tav_cachedtext::upload() {
  t_shared& s = shared();
  // The settings are read once per rendered picture, so a changed alignment or anchor takes effect
  // after the next render().
  if (!placed_) {
    tav_singleton_hold<tav_config> config;
    x_ = place_x(config->get_int(section, "text_Halignment", 1), config->get_int(section, "text_anchorH", 0),
                 s.width, image_width_, x_);
    y_ = place_y(config->get_int(section, "text_Valignment", 1), config->get_int(section, "text_anchorV", 20),
                 s.height, image_height_, y_);
    placed_ = true;
  }
  glBindTexture(GL_TEXTURE_2D, s.texture);
  // The background goes back under what the previous text covered.
  const int bx = std::max(0, s.last_x), by = std::max(0, s.last_y);
  // This must come before the text is drawn, since the two rectangles may overlap and the
  // background would wipe out part of the new text.
  upload_region(s.background.data(), s.width, bx, by, bx, by, std::min(s.last_w, s.width - bx),
                std::min(s.last_h, s.height - by), GL_BGRA);
  // Turns a negative place into columns and rows to skip. For x_ = -88 and a picture 1200 wide in
  // a texture of 1024, skip_x is 88, tx is 0 and w is min(1112, 1024) = 1024.
  const int skip_x = x_ < 0 ? -x_ : 0, skip_y = y_ < 0 ? -y_ : 0;
  const int tx = std::max(0, x_), ty = std::max(0, y_);
  const int w = std::min(image_width_ - skip_x, s.width - tx),
            h = std::min(image_height_ - skip_y, s.height - ty);
  upload_region(pixels_.data(), image_width_, skip_x, skip_y, tx, ty, w, h, GL_RGBA);
  glBindTexture(GL_TEXTURE_2D, 0);
  s.last_x = tx;
  s.last_y = ty;
  // A text that is fully outside is recorded with size 0, so the next upload has nothing to
  // restore.
  s.last_w = std::max(0, w);
  s.last_h = std::max(0, h);
  s.last_drawn = this;
}

void tav_cachedtext::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int) {
  // An unchanged text that is already in the texture costs nothing.
  if (shared().last_drawn != this && !pixels_.empty()) upload();
  // The caller receives the name of the GL texture in the variable that came in as the frame
  // number.
  frame_in_texture_out = static_cast<int>(shared().texture);
}
