// The effect base: the processing pass and the owners' parameter widgets.
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectbase.h>
#include <compositing/tav_render.h>
#include <media/tav_globalmediacache.h>
#include <platform/tav_paths.h>
#include <tinyxml.h>
#include <widgets/tav_colorpicker.h>
#include <widgets/tav_slider.h>

// After wx: FreeImage's Windows type names would confuse wx's headers.
#include <FreeImage.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// While this is empty, texture_folder() falls back to a folder under the user's data directory.
std::string& texture_folder_override() {
  static std::string folder;
  return folder;
}

}  // namespace

tav_effectbase::tav_effectbase() = default;

// Deletes only the samplers' own images, which needs a current GL context. What the owners were
// given, widgets and accumulation buffers, is released by forget_owner().
tav_effectbase::~tav_effectbase() {
  for (sampler& s : samplers)
    if (s.image) glDeleteTextures(1, &s.image);
}

std::string tav_effectbase::texture_folder() {
  std::string folder = texture_folder_override();
  if (folder.empty()) folder = tav_paths::user_data_dir() + "/effect_textures";
  // Private to this user: pack images are unpacked here, never into the
  // shared temporary folder.
  tav_paths::make_dirs(folder, 0700);
  // Sets the mode again, so that a folder that already existed with wider permissions is narrowed
  // too.
  chmod(folder.c_str(), 0700);
  return folder + "/";
}

void tav_effectbase::set_texture_folder(const std::string& folder) { texture_folder_override() = folder; }

// The image textures go first, because their ids are kept only in the samplers. The widget maps
// are left alone: an owner that already has widgets keeps them, whatever is declared next, until
// forget_owner() drops them.
void tav_effectbase::clear_declarations() {
  for (sampler& s : samplers)
    if (s.image) glDeleteTextures(1, &s.image);
  samplers.clear();
  params.clear();
  builtins.clear();
  draw_buffers.clear();
  extra_samplers.clear();
  notes.clear();
}

// Asked of the driver once, at the first call, so a GL context must be current by then. With 8
// draw buffers and 8 attachments the limit is 7; a query that leaves its 1 untouched gives 0.
int tav_effectbase::max_accumulation_buffers() {
  static const int limit = [] {
    GLint draw = 1, attachments = 1;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &draw);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &attachments);
    // Attachment 0 is the pass's target; buffer n is attachment 1 + n.
    return std::max(0, std::min(draw, attachments) - 1);
  }();
  return limit;
}

// On success the caller owns the new texture. On failure only error is written; texture, width and
// height keep their values.
bool load_still_picture_texture(const std::string& path, GLuint& texture, int& width, int& height,
                                std::string& error) {
  // The file's content decides the format, and its name is asked only when the content is not
  // recognised.
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
    error = "not a picture: " + path;
    return false;
  }
  // These formats can hold several pages or frames, and more than one is refused. A file that
  // cannot be opened here counts 0 pages and goes on to the load below, which reports the error.
  if (format == FIF_GIF || format == FIF_ICO || format == FIF_TIFF) {
    FIMULTIBITMAP* pages = FreeImage_OpenMultiBitmap(format, path.c_str(), FALSE, TRUE, TRUE, 0);
    const int count = pages ? FreeImage_GetPageCount(pages) : 0;
    if (pages) FreeImage_CloseMultiBitmap(pages, 0);
    if (count > 1) {
      error = "not a still picture: " + path;
      return false;
    }
  }
  FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
  // The conversion makes a new bitmap, so the loaded one is freed at once, whether or not the
  // conversion worked.
  FIBITMAP* rgba = loaded ? FreeImage_ConvertTo32Bits(loaded) : nullptr;
  if (loaded) FreeImage_Unload(loaded);
  if (!rgba) {
    error = "picture cannot be read: " + path;
    return false;
  }
  width = static_cast<int>(FreeImage_GetWidth(rgba));
  height = static_cast<int>(FreeImage_GetHeight(rgba));
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // FreeImage's 32-bit pixels are BGRA in memory, rows bottom up, as GL's.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               FreeImage_GetBits(rgba));
  glBindTexture(GL_TEXTURE_2D, 0);
  // glTexImage2D has copied the pixels by now, so the bitmap is no longer needed.
  FreeImage_Unload(rgba);
  return true;
}

// ---- Parameter widgets ----------------------------------------------------------

void tav_effectbase::create_param_widgets(tav_wptr<tav_widget> owner) {
  // Widgets are made once per owner, at the first call that needs them; the methods below
  // therefore all call this first. The map entry itself marks an owner as done, even when the
  // effect declares no parameters. A null owner gets no entry.
  tav_widget* key = owner.get_or_null();
  if (!key || all_widgets_.count(key)) return;
  auto& all = all_widgets_[key];
  auto& sliders = slider_widgets_[key];
  // Makes an empty list, so the owner has an entry in all three maps even without a colour
  // parameter.
  color_widgets_[key];
  for (const t_param& param : params) {
    if (param.type == param_colour) {
      auto* picker = new tav_colorpicker;
      // For a colour, a to d are the default red, green, blue and alpha; for a slider, a and b are
      // the range and c is the default.
      picker->set_rgba(static_cast<float>(param.a), static_cast<float>(param.b), static_cast<float>(param.c),
                       static_cast<float>(param.d));
      picker->set_caption(param.label);
      picker->set_owner(owner);
      all.emplace_back(picker);
      color_widgets_[key].emplace_back(picker);
      continue;
    }
    if (param.type != param_slider) continue;
    auto* slider = new tav_slider_ext;
    slider->set_text(param.label);
    slider->set_right(13.0f);
    // Each limit is held against the other, so loval never passes hival on the way. With a hival
    // of 1 so far, a range of 2 to 5 gives loval 1 and hival 5, before set_range() is handed 2 and
    // 5.
    slider->loval = static_cast<float>(std::min(param.a, static_cast<double>(slider->hival)));
    slider->hival = static_cast<float>(std::max(param.b, static_cast<double>(slider->loval)));
    slider->set_range(param.a, param.b);
    slider->set_value(static_cast<float>(param.c));
    slider->set_secondary_value(static_cast<float>(param.c));
    slider->set_caption(param.label);
    slider->set_owner(owner);
    all.emplace_back(slider);
    sliders.emplace_back(slider);
  }
}

namespace {

// Gives an empty pointer for an unknown owner or an index out of range. It uses find() because
// operator[] would insert an entry, and create_param_widgets() would then take that owner as done.
tav_wptr<tav_widget> entry(std::map<tav_widget*, std::vector<tav_wptr<tav_widget>>>& map, tav_widget* owner,
                           int index) {
  auto found = map.find(owner);
  if (found == map.end() || index < 0 || index >= static_cast<int>(found->second.size()))
    return tav_wptr<tav_widget>();
  return found->second[static_cast<size_t>(index)];
}

}  // namespace

// The index counts sliders and colours together in declared order, while color_widget() and
// slider_widget() count only their own kind. With a colour, a slider and a colour declared,
// param_widget 2 and color_widget 1 are the same picker.
tav_wptr<tav_widget> tav_effectbase::param_widget(tav_wptr<tav_widget> owner, int index) {
  create_param_widgets(owner);
  return entry(all_widgets_, owner.get_or_null(), index);
}
tav_wptr<tav_widget> tav_effectbase::color_widget(tav_wptr<tav_widget> owner, int index) {
  create_param_widgets(owner);
  return entry(color_widgets_, owner.get_or_null(), index);
}
tav_wptr<tav_widget> tav_effectbase::slider_widget(tav_wptr<tav_widget> owner, int index) {
  create_param_widgets(owner);
  return entry(slider_widgets_, owner.get_or_null(), index);
}

// The widgets write themselves in declared order, the order load_param() indexes. The node must be
// an element, as ToElement() gives null for any other. A missing widget throws a string literal,
// which only a handler for const char* catches.
void tav_effectbase::save_params(tav_wptr<tav_widget> owner, TiXmlNode* node) {
  create_param_widgets(owner);
  auto found = all_widgets_.find(owner.get_or_null());
  if (found == all_widgets_.end()) return;
  for (tav_wptr<tav_widget>& widget : found->second) {
    if (!widget) throw "Null pointer";
    widget->save_xml(node->ToElement());
  }
}

// An index past the last parameter is ignored, so a document that holds more parameters than the
// effect declares still loads.
void tav_effectbase::load_param(tav_wptr<tav_widget> owner, int index, TiXmlElement* element,
                                int load_context) {
  if (tav_wptr<tav_widget> widget = param_widget(owner, index)) widget->load_xml(element, load_context);
}

// Draws the widgets in a row, each 1.1 units right of the one before, so the third stands at 2.2.
// The push and pop give the caller its matrix back.
void tav_effectbase::draw_params(tav_wptr<tav_widget> owner) {
  create_param_widgets(owner);
  auto found = all_widgets_.find(owner.get_or_null());
  if (found == all_widgets_.end()) return;
  gl_push_matrix();
  for (tav_wptr<tav_widget>& widget : found->second) {
    if (!widget) throw "Null pointer";
    widget->render();
    gl_translate(1.1, 0.0, 0.0);
  }
  gl_pop_matrix();
}

// The keys are the prefix and the widget's index: prefix "p" with two parameters gives p0 and p1.
// Reordering the declarations therefore changes which parameter a stored value belongs to.
void tav_effectbase::store_param_values(const std::string& prefix, std::map<std::string, float>& values,
                                        tav_wptr<tav_widget> owner) {
  create_param_widgets(owner);
  auto found = all_widgets_.find(owner.get_or_null());
  if (found == all_widgets_.end()) return;
  for (size_t i = 0; i < found->second.size(); ++i) {
    if (!found->second[i]) throw "Null pointer";
    values[prefix + std::to_string(i)] = found->second[i]->get_value();
  }
}

// An owner may have accumulation buffers, widgets or both, so the two sources are merged. Map keys
// are unique, so only the owners found through the samplers need the duplicate check.
std::vector<tav_widget*> tav_effectbase::owners() const {
  std::vector<tav_widget*> found;
  for (const auto& entry : all_widgets_) found.push_back(entry.first);
  for (const sampler& s : samplers)
    for (const auto& entry : s.textures)
      if (std::find(found.begin(), found.end(), entry.first) == found.end()) found.push_back(entry.first);
  return found;
}

// The owner serves only as a key here and is never dereferenced. Since the maps go by address,
// entries left behind would pass to a later widget allocated at the same place.
void tav_effectbase::forget_owner(tav_widget* owner) {
  for (sampler& s : samplers) {
    auto found = s.textures.find(owner);
    if (found == s.textures.end()) continue;
    // Slots of 0 are buffers this owner never used.
    for (GLuint& texture : found->second)
      if (texture) tav_globalmediacache::release_texture(texture);
    s.textures.erase(found);
  }
  auto found = all_widgets_.find(owner);
  if (found != all_widgets_.end()) {
    // Last made, first deleted. Each list entry is cleared before its widget is deleted, so the
    // list does not point at a dead widget. The colour and slider lists name the same widgets and
    // are only erased below, not deleted again.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      tav_widget* widget = it->get_or_null();
      it->reset();
      delete widget;
    }
  }
  all_widgets_.erase(owner);
  color_widgets_.erase(owner);
  slider_widgets_.erase(owner);
}

// ---- The pass ---------------------------------------------------------------------

bool tav_effectbase::fail_pass() {
  // Switches the program off and returns false, so that process() can leave with this call as its
  // result.
  use(false);
  glBindTexture(GL_TEXTURE_2D, 0);
  return false;
}

// Gives the samplers texture units 0, 1, 2 and so on in declared order, which end_pass() relies on
// to release them. Each adds its width and height to texture_sizes, and the last one's texture is
// kept for set_builtin_uniforms(). The program must be in use already, because glUniform acts on
// the current one.
bool tav_effectbase::bind_samplers(GLuint input_texture, tav_widget* owner, double width, double height) {
  int unit = 0;
  last_texture_ = 0;
  for (sampler& s : samplers) {
    const GLint location = static_cast<GLint>(uniform_location(s.name));
    // Unlike a missing parameter or built-in, which is only logged, a missing sampler ends the
    // pass.
    if (location == -1) return false;
    gl_api().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glEnable(GL_TEXTURE_2D);
    glUniform1iARB(location, unit);
    GLuint texture = 0;
    int tw = 0, th = 0;
    switch (s.kind) {
      case sampler_kind::image:
        texture = s.image;
        tw = s.image_w;
        th = s.image_h;
        break;
      case sampler_kind::history:
        // Without a renderer there is no history, and the input picture stands in for it.
        texture = tav_render::instance ? tav_render::instance->history_texture(s.offset) : input_texture;
        tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, texture, tw, th);
        break;
      case sampler_kind::accumulation: {
        std::vector<GLuint>& buffers = s.textures[owner];
        // One slot per possible buffer and one spare, so a limit of 7 gives 8 slots, all 0 until
        // used. The sampler's offset is the index and must stay below that size.
        if (buffers.empty()) buffers.assign(static_cast<size_t>(max_accumulation_buffers()) + 1, 0);
        GLuint& buffer = buffers[static_cast<size_t>(s.offset)];
        const int w = static_cast<int>(std::clamp(width, 0.0, 16384.0));
        const int h = static_cast<int>(std::clamp(height, 0.0, 16384.0));
        // The pass size counts only when the buffer is made. Later passes reuse it as it is, and
        // its real size is read back below.
        if (buffer == 0) {
          buffer = tav_globalmediacache::get_texture(w, h, texture_kept, texture_uncompressed, GL_BGRA);
          // A pooled texture may hold an old picture: a new buffer starts black.
          const std::vector<uint8_t> black(static_cast<size_t>(std::max(w, 1)) * std::max(h, 1) * 4, 0);
          glBindTexture(GL_TEXTURE_2D, buffer);
          glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, black.data());
        }
        texture = buffer;
        tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, texture, tw, th);
        // This attaches to the framebuffer bound at the moment, so the pass's target must be bound
        // before process() is called. Offset 0 goes to attachment 1, which leaves attachment 0 to
        // the target.
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT,
                                  GL_COLOR_ATTACHMENT1_EXT + static_cast<GLenum>(s.offset), GL_TEXTURE_2D,
                                  texture, 0);
        break;
      }
      case sampler_kind::frame:
        texture = input_texture;
        tw = static_cast<int>(width);
        th = static_cast<int>(height);
        break;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    texture_sizes.push_back(tw);
    texture_sizes.push_back(th);
    last_texture_ = texture;
    ++unit;
  }
  // Back to unit 0, so that texture calls after this do not change the last sampler's unit.
  gl_api().ActiveTexture(GL_TEXTURE0);
  return true;
}

void tav_effectbase::set_param_uniforms(tav_wptr<tav_widget> owner) {
  for (size_t i = 0; i < params.size(); ++i) {
    const t_param& param = params[i];
    const GLint location = static_cast<GLint>(uniform_location(param.name));
    if (location == -1)
      log_message("shader corrupt: (param not found in compiled shader) %s, %s", name.c_str(),
                  param.name.c_str());
    // The widget is fetched before a missing uniform is skipped, so a parameter without a widget
    // throws in either case.
    tav_wptr<tav_widget> widget = param_widget(owner, static_cast<int>(i));
    if (!widget) throw "Null pointer";
    if (location == -1) continue;
    if (widget->type_id() == tav_slider::slider_type_id) {
      glUniform1fARB(location, widget->get_value());
    } else if (auto* picker = dynamic_cast<tav_colorpicker*>(widget.get())) {
      // The picker's alpha is the operator's, not the effect's: the effect
      // always gets an opaque colour.
      float rgb[4];
      picker->get_rgb(rgb);
      glUniform4f(location, rgb[0], rgb[1], rgb[2], 1.0f);
    }
  }
}

// Must run after bind_samplers(), because ids 7 and 8 give the width and height of the last
// texture bound there. A uniform the shader lacks is logged and skipped, and the others are still
// set.
void tav_effectbase::set_builtin_uniforms(double width, double height) {
  int rw = 1, rh = 1;
  compositing_render_size(rw, rh);
  for (const t_builtin& builtin : builtins) {
    const GLint location = static_cast<GLint>(uniform_location(builtin.name));
    if (location == -1) {
      log_message("shader corrupt: (uniform not found in compiled shader / possibly unused) %s, %s",
                  name.c_str(), builtin.name.c_str());
      continue;
    }
    float value = 0.0f;
    int tw = 0, th = 0;
    switch (builtin.id) {
      case 1: value = static_cast<float>(gl_frame_clock_ms()); break;
      case 2:
      case 3:
      case 4:
      case 5: value = 1.0f; break;
      case 7:
      case 8:
        tav_globalmediacache::get_texture_size(GL_TEXTURE_2D, last_texture_, tw, th);
        // With no texture to measure, the size of the pass is used.
        if (last_texture_ == 0) {
          tw = static_cast<int>(width);
          th = static_cast<int>(height);
        }
        value = static_cast<float>(builtin.id == 7 ? tw : th);
        break;
      case 10: value = static_cast<float>(rw); break;
      case 11: value = static_cast<float>(rh); break;
      case 12: value = tav_render::instance ? tav_render::instance->output_luminance() : 0.0f; break;
      default: value = 0.0f; break;  // frame number and length: no clip media here
    }
    glUniform1fARB(location, value);
  }
}

// Prepares the pass; the caller draws after true and then calls end_pass(). After false the
// program is already off. The media is only tested for null here: the picture comes from
// input_texture, which may be 0 only when a media is given.
bool tav_effectbase::process(tav_cached_media* media, GLuint input_texture, tav_wptr<tav_widget> owner,
                             double width, double height) {
  texture_sizes.clear();
  if ((!media && input_texture == 0) || !owner) return fail_pass();
  if (!is_valid()) return fail_pass();
  // An effect that declares no draw buffers keeps the setting in force.
  if (!draw_buffers.empty())
    glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()),
                  reinterpret_cast<const GLenum*>(draw_buffers.data()));
  // The program goes on before any uniform is set, and samplers come before the built-ins, which
  // read the last texture.
  use(true);
  if (!bind_samplers(input_texture, owner.get_or_null(), width, height)) return fail_pass();
  set_param_uniforms(owner);
  set_builtin_uniforms(width, height);
  return true;
}

void tav_effectbase::end_pass() {
  // Counts down so that unit 0 is the active one when the loop ends. The samplers must be the same
  // as in process(), since their number tells which units to release.
  for (int unit = static_cast<int>(samplers.size()) - 1; unit >= 0; --unit) {
    gl_api().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  gl_reset_texture_units();
  use(false);
}
