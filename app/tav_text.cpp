/*
 * Draws text with OpenGL from glyph atlases baked out of one font file, and measures and places
 * text in boxes. A draw call makes sure the atlas of its size exists and is uploaded, sets up a
 * pixel projection, and fetches the text's entry from a least-recently-used geometry cache. An
 * entry is drawn from freshly built quads at first and from a vertex array once it has been used
 * often enough. Glyph tables are indexed by single bytes, so box layout first turns UTF-8 into
 * Latin-1. Baking needs only the font data; uploading, drawing and freeing geometry need a current
 * GL context.
 */
#include <app/tav_text.h>

#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>

#include <stb_truetype.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

tav_textrenderer* engine_textrenderer = nullptr;

// Before C++17 a static constexpr array needs this definition once it is used by reference, as the
// constructor's range loop does.
constexpr unsigned tav_textrenderer::baked_sizes[3];

// What baking yields for one size, kept in main memory. The 256 entries cover each value of an
// unsigned char, so a text byte can index them without a range check.
struct tav_textrenderer::glyph_table {
  std::vector<stbtt_bakedchar> chars = std::vector<stbtt_bakedchar>(256);
  std::vector<unsigned char> bitmap =
      std::vector<unsigned char>(static_cast<size_t>(atlas_width) * atlas_height);
  bool uploaded = false;  // the atlas texture holds this bitmap
};

namespace {

// Atlas texture per size. They outlive any renderer: a texture, once made,
// stays until the process ends (a later renderer uploads into it again).
std::map<unsigned, GLuint>& atlas_textures() {
  static std::map<unsigned, GLuint> textures;
  return textures;
}

const char* const font_file_name = "DejaVuSans-Bold.ttf";

// One quad per character: s, t, x, y for each of four corners.
constexpr int floats_per_char = 16;
// 16 bytes per corner: s and t at offset 0, x and y at offset 8. Both drawing paths rely on this
// layout.
constexpr GLsizei vertex_stride = 4 * sizeof(float);

// Writes one quad for each byte, blanks included, so the vertex count is always four times the
// text length. The pen starts at 0, 0 and stbtt_GetBakedQuad advances it; y grows downward from
// the baseline.
void build_quads(const std::vector<stbtt_bakedchar>& chars, const std::string& text,
                 std::vector<float>& out) {
  out.resize(text.size() * floats_per_char);
  float pen_x = 0, pen_y = 0;
  float* v = out.data();
  for (unsigned char c : text) {
    stbtt_aligned_quad q;
    stbtt_GetBakedQuad(chars.data(), tav_textrenderer::atlas_width, tav_textrenderer::atlas_height, c, &pen_x,
                       &pen_y, &q, 1);
    const float quad[floats_per_char] = {q.s0, q.t0, q.x0, q.y0, q.s1, q.t0, q.x1, q.y0,
                                         q.s1, q.t1, q.x1, q.y1, q.s0, q.t1, q.x0, q.y1};
    std::copy(quad, quad + floats_per_char, v);
    v += floats_per_char;
  }
}

void delete_geometry(vao_text& entry) {
  if (entry.vertex_array != 0) glDeleteVertexArrays(1, &entry.vertex_array);
  if (entry.buffer != 0) glDeleteBuffers(1, &entry.buffer);
  entry.vertex_array = 0;
  entry.buffer = 0;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when the
// bytes there are not a well-formed sequence.
size_t decode_utf8(const std::string& text, size_t i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, and leads above 0xF4
  // would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, code = lead & 0x07;
  else
    return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives
    // 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values beyond Unicode. E0 80 80, for example, decodes
  // to 0, below the minimum 0x800 for three bytes.
  if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Reads a big-endian number of up to four bytes. It does no range check; the caller must know that
// the bytes exist.
uint32_t read_be(const std::vector<unsigned char>& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | data[at + i];
  return value;
}

// stb_truetype trusts the file's table directory; a truncated or foreign
// file would make it read past the buffer. Accept a single font whose
// directory and tables all lie inside the file.
bool font_tables_in_bounds(const std::vector<unsigned char>& data) {
  if (data.size() < 12) return false;
  const uint32_t tag = read_be(data, 0, 4);
  if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */) return false;
  const size_t tables = read_be(data, 4, 2);
  // The directory is a 12-byte header followed by 16 bytes per table, so three tables need at
  // least 60 bytes. This test has to precede the loop, which reads those records.
  if (tables == 0 || 12 + 16 * tables > data.size()) return false;
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    // 64-bit values keep the sum from wrapping: 0xFFFFFFF0 + 0x20 would come out as 0x10 in 32
    // bits and pass.
    const uint64_t offset = read_be(data, record + 8, 4);
    const uint64_t length = read_be(data, record + 12, 4);
    if (offset + length > data.size()) return false;
  }
  return true;
}

bool wx_gui_running() { return wxTheApp != nullptr && wxTheApp->IsGUI(); }

}  // namespace

// ---------------------------------------------------------------------------

tav_textrenderer::tav_textrenderer() : tav_textrenderer(resource_path("./skin/font/") + font_file_name) {}

// The font must be loaded first, as baking reads font_. No GL call happens here; each atlas is
// uploaded when its size is first drawn.
tav_textrenderer::tav_textrenderer(const std::string& font_path) {
  load_font(font_path);
  for (unsigned size : baked_sizes) gltext_bake_size(size);
}

// Deletes GL objects, so the context that made them has to be current. The atlas textures are left
// in place.
tav_textrenderer::~tav_textrenderer() {
  gltext_free_geometry();
  extents_.clear();
}

void tav_textrenderer::load_font(const std::string& font_path) {
  // The whole file: stb_truetype follows the font's own offsets without
  // range checks, so a font cut short would be read past its end.
  std::ifstream in(font_path, std::ios::binary);
  // A file that cannot be opened leaves font_ empty, which the bounds check below refuses, so both
  // failures end in the same report. With font_ empty, baking returns false and drawing does
  // nothing.
  if (in) font_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  if (!font_tables_in_bounds(font_) || stbtt_InitFont(&info, font_.data(), 0) == 0) {
    font_.clear();
    const std::string message = "Cannot read the interface font " + font_path;
    report_error(message.c_str());
  }
}

bool tav_textrenderer::gltext_bake_size(unsigned size) {
  if (font_.empty() || size == 0) return false;
  auto table = std::make_shared<glyph_table>();
  // A positive result is the first unused bitmap row; otherwise it is the negated count of
  // characters that fit, so -200 is logged as 200.
  const int rows = stbtt_BakeFontBitmap(font_.data(), 0, static_cast<float>(size), table->bitmap.data(),
                                        atlas_width, atlas_height, 0, 256, table->chars.data());
  // Characters that did not fit draw as nothing; worth a line in the log.
  if (rows <= 0) log_message("Text size %u: only %d characters fit the atlas", size, -rows);
  // Baking a size again replaces its table. The new one starts as not uploaded, so the next draw
  // refills the same texture.
  glyphs_[size] = table;
  return true;
}

bool tav_textrenderer::has_glyphs(unsigned size) const { return glyphs_.count(size) != 0; }

GLuint tav_textrenderer::atlas_texture(unsigned size) const {
  const auto found = atlas_textures().find(size);
  return found == atlas_textures().end() ? 0 : found->second;
}

// After true, both the glyph table and the atlas texture of this size exist; draw_entry looks them
// up without checking. False means that the size is 0 or no font is loaded.
bool tav_textrenderer::ensure_atlas(unsigned size) {
  auto found = glyphs_.find(size);
  if (found == glyphs_.end()) {
    // A size nobody baked: bake it on first use rather than draw nothing.
    if (!gltext_bake_size(size)) return false;
    found = glyphs_.find(size);
  }
  glyph_table& table = *found->second;
  if (table.uploaded) return true;
  // The lookup inserts 0 for a new size, and the reference lets glGenTextures fill the map entry
  // directly. A texture left by an earlier renderer is reused.
  GLuint& texture = atlas_textures()[size];
  if (texture == 0) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Atlas rows are tightly packed single bytes, so no row padding may be assumed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlas_width, atlas_height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               table.bitmap.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  table.uploaded = true;
  return true;
}

// ---------------------------------------------------------------------------
// Geometry cache

vao_text& tav_textrenderer::touch_entry(unsigned size, const std::string& text) {
  geometry_key key(size, text);
  const auto found = index_.find(key);
  if (found != index_.end()) {
    // Splicing moves the list node without copying it, so the iterator stored in index_ stays
    // valid.
    lru_.splice(lru_.begin(), lru_, found->second);
    return lru_.front().second;
  }
  lru_.emplace_front(key, vao_text());
  index_.emplace(std::move(key), lru_.begin());
  // The new entry is at the front and the capacity is at least 1, so eviction from the back cannot
  // remove it.
  evict_to_capacity();
  return lru_.front().second;
}

void tav_textrenderer::evict_to_capacity() {
  while (lru_.size() > capacity_) {
    delete_geometry(lru_.back().second);
    // The index entry goes first, because its key is read from the list node that pop_back
    // destroys.
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
}

void tav_textrenderer::set_geometry_capacity(size_t entries) {
  // A capacity of 0 would let touch_entry evict the entry it is about to return.
  capacity_ = std::max<size_t>(entries, 1);
  evict_to_capacity();
}

// Looks without touching: the order of eviction and the use count stay as they are.
const vao_text* tav_textrenderer::cached_text(unsigned size, const std::string& text) const {
  const auto found = index_.find(geometry_key(size, text));
  return found == index_.end() ? nullptr : &found->second->second;
}

void tav_textrenderer::gltext_free_geometry() {
  for (auto& item : lru_) delete_geometry(item.second);
  lru_.clear();
  index_.clear();
}

// ---------------------------------------------------------------------------
// Drawing

void tav_textrenderer::gltext_draw_printf(unsigned size, double dx, double dy, const char* format, ...) {
  if (format == nullptr) return;
  char buffer[max_text_chars + 1];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole text would have had, which can exceed the buffer, so it
  // is clamped to what was stored. A negative result draws an empty text.
  const size_t length = written < 0 ? 0 : std::min<size_t>(written, max_text_chars);
  draw_text(size, dx, dy, std::string(buffer, length));
}

void tav_textrenderer::gltext_draw_string(const std::string& text, unsigned size) {
  // The same as passing the text, "%" doubled, as the format: drawn literally.
  draw_text(size, 0.0, 4.0, text.substr(0, max_text_chars));
}

void tav_textrenderer::draw_text(unsigned size, double dx, double dy, const std::string& text) {
  if (!ensure_atlas(size)) return;

  double m[16];
  // The caller's modelview matrix carries the text position in its translation, so it has to be
  // read before the identity replaces it.
  gl_get_matrix(GL_MODELVIEW_MATRIX, m);
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();

  float viewport[4];
  gl_get_viewport(viewport);
  // Bottom and top are swapped, so y runs downward in pixels, as the baked quads expect.
  gl_ortho(viewport[0], viewport[2], viewport[3], viewport[1], -10, 0);
  const double unit_px = gl_canvas_width() / 17.0;
  // Turns the position from interface units into whole pixels; rounding down keeps glyphs on the
  // pixel grid. With a canvas 1700 wide a unit is 100 pixels, so m[12] = 2.5 gives x = 250. In a
  // viewport 800 high, m[13] = 1 and dy = 4 give y = 800 - 104 = 696. The added 0.005 moves the
  // text slightly nearer in this projection.
  gl_translate(dx + std::floor(unit_px * m[12]), viewport[3] - std::floor(unit_px * m[13] + dy),
               m[14] + 0.005);

  draw_entry(size, touch_entry(size, text), text);

  // Each pop needs its own matrix mode. Ending with modelview leaves that mode current for the
  // caller.
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

// Chooses between two paths by use count. If the threshold were 3, draws 1 to 3 would build the
// quads in memory, the third would also store them in a buffer, and draw 4 onward would use the
// vertex array. Texts that change constantly thus never cost GL objects.
void tav_textrenderer::draw_entry(unsigned size, vao_text& entry, const std::string& text) {
  const GLuint atlas = atlas_textures()[size];
  if (entry.use_count >= vao_threshold && entry.vertex_array != 0) {
    glBindVertexArray(entry.vertex_array);
    t_gl_enable_guard texturing(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, atlas);
    if (entry.length > 0) glDrawArrays(GL_QUADS, 0, entry.length * 4);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }

  ++entry.use_count;
  ++cpu_builds_;
  std::vector<float> vertices;
  build_quads(glyphs_[size]->chars, text, vertices);
  {
    t_gl_enable_guard texturing(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, atlas);
    if (!text.empty()) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      // These pointers refer to main memory, so no array buffer may be bound. GL_VERTEX_ARRAY has
      // to be enabled already, since this path switches on only the texture coordinates.
      glVertexPointer(2, GL_FLOAT, vertex_stride, vertices.data() + 2);
      glTexCoordPointer(2, GL_FLOAT, vertex_stride, vertices.data());
      glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(text.size() * 4));
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (entry.use_count < vao_threshold) return;

  glGenVertexArrays(1, &entry.vertex_array);
  glBindVertexArray(entry.vertex_array);
  glGenBuffers(1, &entry.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, entry.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
               vertices.empty() ? nullptr : vertices.data(), GL_STATIC_DRAW);
  // A new vertex array object starts with its client arrays disabled, so both are enabled here and
  // recorded in it.
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, vertex_stride, reinterpret_cast<const void*>(8));
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, vertex_stride, nullptr);
  // The object has already recorded the buffer with each pointer call, so unbinding it here does
  // not detach the geometry.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  entry.length = static_cast<int>(text.size());
}

// ---------------------------------------------------------------------------
// Boxes

void tav_textrenderer::gltext_escape_percent(std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  text.swap(escaped);
}

// Yields one byte per character. Bytes that are not well-formed UTF-8 are copied unchanged, so a
// lone Latin-1 E9 survives, while a valid character above U+00FF, such as the euro sign, becomes
// '?'.
std::string tav_textrenderer::utf8_to_latin1(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    const size_t length = c < 0x80 ? 0 : decode_utf8(text, i, code);
    if (length == 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return out;
}

// Sums the pen advances in pixels. A size that has not been baked gives 0; it is not baked here.
float tav_textrenderer::glyph_advance(const std::string& latin1, unsigned size) const {
  const auto found = glyphs_.find(size);
  if (found == glyphs_.end()) return 0;
  float advance = 0;
  for (unsigned char c : latin1) advance += found->second->chars[c].xadvance;
  return advance;
}

// Bounds of the visible glyphs in pixels, relative to the pen's start on the baseline. When it
// returns false, out is left untouched.
bool tav_textrenderer::text_bounds(const std::string& latin1, unsigned size, float out[4]) const {
  const auto found = glyphs_.find(size);
  if (found == glyphs_.end()) return false;
  std::vector<float> vertices;
  build_quads(found->second->chars, latin1, vertices);
  bool any = false;
  for (size_t i = 0; i < vertices.size(); i += floats_per_char) {
    const float x0 = vertices[i + 2], y0 = vertices[i + 3];
    // Offsets 10 and 11 are x and y of the third corner, the one diagonally opposite the first.
    const float x1 = vertices[i + 10], y1 = vertices[i + 11];
    // Blanks have empty quads; counting them would stretch the bounds to places where nothing is
    // drawn.
    if (x1 <= x0 || y1 <= y0) continue;
    if (!any) {
      out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
      any = true;
    } else {
      out[0] = std::min(out[0], x0), out[1] = std::min(out[1], y0);
      out[2] = std::max(out[2], x1), out[3] = std::max(out[3], y1);
    }
  }
  return any;
}

// Returns the extent from a cache per size, or asks the toolkit, or computes it from the font when
// no GUI runs. With neither GUI nor font the result is 0, 0, and that is cached as well.
void tav_textrenderer::measure(const std::string& latin1, unsigned size, int& width, int& height) {
  auto& cache = extents_[size];
  const auto found = cache.find(latin1);
  if (found != cache.end()) {
    width = found->second.first;
    height = found->second.second;
    return;
  }
  width = height = 0;
  const wxString text(latin1.c_str(), wxConvISO8859_1, latin1.size());
  if (wx_gui_running()) {
    const gl_host_hooks& hooks = gl_get_host_hooks();
    wxWindow* window = hooks.main_window ? hooks.main_window() : nullptr;
    wxFont font = window ? window->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (font.GetPointSize() != static_cast<int>(size)) font.SetPointSize(static_cast<int>(size));
    if (window) {
      window->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    } else {
      wxBitmap bitmap(1, 1);
      wxMemoryDC dc(bitmap);
      dc.SetFont(font);
      dc.GetTextExtent(text, &width, &height);
    }
  } else if (!font_.empty()) {
    // Without a GUI: what the toolkit would measure for a point size at
    // 96 dpi, from the font's own metrics.
    stbtt_fontinfo info;
    stbtt_InitFont(&info, font_.data(), 0);
    // Points to pixels at 96 dpi: size 12 gives an em of 16 pixels.
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, size * 96.0f / 72.0f);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    float advance = 0;
    for (unsigned char c : latin1) {
      int glyph_advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&info, c, &glyph_advance, &bearing);
      advance += glyph_advance * scale;
    }
    width = static_cast<int>(std::ceil(advance));
    // Descent is negative below the baseline, so subtracting it adds to the height.
    height = static_cast<int>(std::ceil((ascent - descent + gap) * scale));
  }
  // A full cache is emptied as a whole; after that, the texts still in use are measured again.
  if (cache.size() >= extent_capacity) cache.clear();
  cache.emplace(latin1, std::make_pair(width, height));
}

size_t tav_textrenderer::extent_cache_size(unsigned size) const {
  const auto found = extents_.find(size);
  return found == extents_.end() ? 0 : found->second.size();
}

tav_textrenderer::box_layout tav_textrenderer::gltext_layout_in_box(const std::string& text, unsigned size,
                                                                    float x1, float y1, float x2, float y2,
                                                                    int alignment) {
  box_layout layout;
  // Cutting after the conversion counts characters and cannot split a UTF-8 sequence.
  layout.text = utf8_to_latin1(text).substr(0, max_text_chars);
  measure(layout.text, size, layout.width, layout.height);

  // Only this fraction of the measured height counts for vertical centring: a height of 20 gives
  // 7.62, cut to 7.
  const int scaled_height = static_cast<int>(layout.height * 0.38095238095238093);
  const double box_width = x2 - x1;
  const double box_height = y2 - y1;
  const double w = layout.width;
  // Alignment 1 centres, 2 sets right, and other values set left. For a box 100 wide and a text 60
  // wide, dx is 20, 36 or 4. Text at least as wide as the box starts at a small fixed inset.
  if (alignment == 1)
    layout.dx = box_width > w ? (box_width - w) * 0.5 : 2.0;
  else if (alignment == 2)
    layout.dx = box_width > w ? box_width - w - 4.0 : 4.0;
  else
    layout.dx = 4.0;
  const double d = box_height - scaled_height;
  // dy counts upward from the bottom: a box 30 high with a scaled height of 7 leaves 23, so dy is
  // 12.5.
  layout.dy = d > 2.0 ? d * 0.5 + 1.0 : 4.0;
  return layout;
}

void tav_textrenderer::gltext_draw_in_box(const std::string& text, unsigned size, float x1, float y1,
                                          float x2, float y2, int alignment) {
  const box_layout layout = gltext_layout_in_box(text, size, x1, y1, x2, y2, alignment);
  draw_text(size, layout.dx, layout.dy, layout.text);
}

void tav_textrenderer::gltext_view_size_units(double& width, double& height) {
  float viewport[4];
  gl_get_viewport(viewport);
  const int canvas = gl_canvas_width();
  // With a canvas 1700 wide, a viewport of 850 by 400 is 8.5 by 4 units. The checks avoid a
  // division by zero before a size is known.
  width = canvas > 0 ? viewport[2] * 17.0 / canvas : 0.0;
  height = viewport[2] > 0 ? width * viewport[3] / viewport[2] : 0.0;
}
