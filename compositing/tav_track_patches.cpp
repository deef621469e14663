// The track's side of patches: writing its layers, drawing its strip of the
// patch preview, loading a stored "Track" element back (plainly, or keeping
// the layers that already play the stored movies), and its flat values.
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_layer.h>
#include <compositing/tav_patch.h>
#include <compositing/tav_track.h>
#include <media/tav_globalmediacache.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_widgetregistry.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

// Returns -33 for a missing element, a missing attribute or text that is not a number. As that is
// no valid slot, callers must check the range before indexing with it.
int int_attribute(const TiXmlElement* element, const char* name) {
  int v = -33;
  return element && element->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : -33;
}

// Clips without an "InnerWidget" id all get -33 and so count as one and the same clip in the
// loaders below.
int clip_id_of(const TiXmlElement* clip) {
  return int_attribute(clip->FirstChildElement("InnerWidget"), "id");
}

// The file name without folder and extension.
std::string base_name(const std::string& path) {
  // The folder is cut first, so a dot in a folder name does no harm: "a.b/film.one.mov" gives
  // "film.one". Only the last extension goes.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Returns an empty pointer when the host offers no factory or the factory makes nothing; the patch
// then gains no clip. The clip is loaded before the patch receives it.
tav_wptr<tav_widget> load_clip(tav_patch& patch, TiXmlElement* element, int load_offset) {
  const auto& make = compositing_host().new_clip_for_media;
  tav_wptr<tav_widget> clip = make ? make(nullptr) : tav_wptr<tav_widget>();
  if (!clip) return clip;
  clip->load_xml(element, load_offset);
  patch.add_clip(clip);
  return clip;
}

}  // namespace

void tav_track::save_layers(TiXmlElement* node) {
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i]) slots_[i]->save_xml(node);
}

// Throws a string literal on a null patch, so a handler has to catch const char*.
void tav_track::store_into_patch(tav_wptr<tav_patch> patch) {
  if (!patch) throw "Null pointer";
  TiXmlElement element("Track");
  save_layers(&element);
  patch->append_xml(element);
}

// Draws the track's preview into one vertical strip of the patch's preview texture and leaves the
// other strips alone. With a width of 512 and 4 tiles a strip is 128 wide, and tile 2 starts at x
// = 256. The division rounds down: 3 tiles give 170 each, and the last 2 columns stay untouched.
void tav_track::draw_patch_thumbnail_tile(int tiles, int tile, tav_wptr<tav_patch> patch) {
  if (!patch) throw "Null pointer";
  if (tiles < 1) return;
  if (output_texture_ != 0) draw_to_preview(output_texture_, 128, 128);
  const GLuint target = patch->preview_texture();
  GLint pw = 0, ph = 0;
  glBindTexture(GL_TEXTURE_2D, target);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &pw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &ph);
  const int sw = pw / tiles;
  // Leaves before any matrix is pushed, so the pushes and pops below stay balanced. A texture
  // without storage reports size 0 and ends here.
  if (sw <= 0 || ph <= 0) return;

  gl_matrix_mode_projection();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_texture();
  gl_push_matrix();
  gl_load_identity();
  gl_matrix_mode_modelview();
  gl_push_matrix();
  gl_load_identity();
  {
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    t_gl_enable_guard no_scissor(GL_SCISSOR_TEST, false);
    t_gl_enable_guard no_blend(GL_BLEND, false);
    // Shared with composite(), which may not have run yet. Attaching the scratch texture does not
    // disturb it, as composite() attaches its own texture on every pass.
    if (!framebuffer_) framebuffer_ = std::make_unique<FramebufferObject>();
    framebuffer_->bind();
    GLuint scratch =
        tav_globalmediacache::get_texture(pw, ph, texture_per_frame, texture_uncompressed, GL_RGBA);
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, scratch);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    t_saved_viewport viewport;
    gl_viewport(0, 0, sw, ph);
    gl_matrix_mode_projection();
    // Maps the track's box onto the whole strip, so the rectangle drawn from the same box fills it
    // exactly.
    gl_ortho(bbox.x1, bbox.x2, bbox.y1, bbox.y2, -100.0, 100.0);
    gl_matrix_mode_modelview();
    // The textured rectangle is drawn from a vertex array.
    const GLboolean arrays = glIsEnabled(GL_VERTEX_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    gl_enable(GL_TEXTURE_2D);
    gl_draw_texture_colored(bbox.x1, bbox.y1, bbox.x2, bbox.y2, 1.0, 1.0, get_preview_texture(), true, 1.0f,
                            1.0f, 1.0f, 1.0f);
    // The copy reads from the bound framebuffer and writes to the bound texture. The target must
    // therefore be bound again after the drawing, and the framebuffer released only afterwards.
    glBindTexture(GL_TEXTURE_2D, target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, tile * sw, 0, 0, 0, sw, ph);
    if (!arrays) glDisableClientState(GL_VERTEX_ARRAY);
    gl_disable(GL_TEXTURE_2D);
    FramebufferObject::disable();
  }
  gl_matrix_mode_projection();
  gl_pop_matrix();
  gl_matrix_mode_texture();
  gl_pop_matrix();
  gl_matrix_mode_modelview();
  gl_pop_matrix();
}

void tav_track::load_patch_track(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset) {
  if (!patch) throw "Null pointer";
  if (element == nullptr) return;
  if (patch->keep_running()) {
    load_patch_track_keeping(patch, element, load_offset);
  } else {
    load_patch_track_plain(patch, element, load_offset);
  }
}

// Replaces the whole content: the clips are loaded first, then all slots are cleared and the
// stored layers placed, so that each layer can find its clip while loading.
void tav_track::load_patch_track_plain(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset) {
  std::set<int> seen;
  for (TiXmlElement* c = element->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
    const int id = clip_id_of(c);
    // A clip used by several layers may be stored more than once; only the first element with a
    // given id is loaded.
    if (!seen.insert(id).second) continue;
    load_clip(*patch, c, load_offset);
  }
  clear();
  for (TiXmlElement* l = element->FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
    tav_wptr<tav_layer> layer = place_clip(tav_wptr<tav_widget>(), int_attribute(l, "positioninstack"));
    if (!layer) continue;
    layer->load_xml(l, load_offset);
    patch->add_layer(layer);
    layer->refresh_feedback();
    // The bottom layer appears at once; only layers above it fade in.
    if (layer->position_in_stack > 0) layer->fade_in(-33);
  }
}

// Sorts the stored layers into those already playing in their slot, which stay untouched, and the
// rest. Slots that are not kept are emptied, including those the element does not mention, and
// then the remaining clips and layers are loaded as in the plain case.
void tav_track::load_patch_track_keeping(tav_wptr<tav_patch> patch, TiXmlElement* element, int load_offset) {
  std::map<int, std::string> movie_by_id;
  std::map<int, TiXmlElement*> clip_by_id;
  std::map<int, TiXmlElement*> layer_by_slot;
  std::set<int> kept;
  for (TiXmlElement* c = element->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
    const int id = clip_id_of(c);
    if (movie_by_id.count(id) == 0) clip_by_id[id] = c;
    const char* movie = c->Attribute("movie");
    movie_by_id[id] = movie ? movie : "";
  }
  for (TiXmlElement* l = element->FirstChildElement("Layer"); l; l = l->NextSiblingElement("Layer")) {
    const int s = int_attribute(l, "positioninstack");
    const int k = int_attribute(l, "clipid");
    tav_wptr<tav_layer> running = s >= 0 && s < static_cast<int>(slots) ? slots_[s] : tav_wptr<tav_layer>();
    tav_layer_source* shown = running ? running->source() : nullptr;
    const std::string file = shown ? shown->media_source_file() : std::string();
    // Only the bare file names are compared, so "old/film.mov" and "new/film.avi" count as the
    // same movie. A running layer without a file never matches. The count() test keeps operator[]
    // from adding an entry for an unknown id.
    if (!file.empty() && movie_by_id.count(k) && base_name(movie_by_id[k]) == base_name(file)) {
      kept.insert(s);
      clip_by_id.erase(k);
      continue;
    }
    // The last element for a slot wins, and the map later hands the slots out in ascending order.
    layer_by_slot[s] = l;
  }
  for (unsigned i = 0; i < slots; ++i)
    if (slots_[i] && kept.count(static_cast<int>(i)) == 0) remove_layer(slots_[i]);
  // Back to the initial value, meaning no selection, since the selected layer may just have been
  // removed.
  selected_ = -33;
  // The clips and layers of one element share one offset, so "clipid"
  // finds the clip just loaded.
  for (auto& entry : clip_by_id) load_clip(*patch, entry.second, load_offset);
  const int fade = patch->fade_in_ms();
  for (auto& entry : layer_by_slot) {
    tav_wptr<tav_layer> layer = place_clip(tav_wptr<tav_widget>(), entry.first);
    if (!layer) continue;
    layer->load_xml(entry.second, load_offset);
    patch->add_layer(layer);
    layer->refresh_feedback();
    if (layer->position_in_stack > 0 && fade > 0) layer->fade_in(fade);
  }
}

// The prefix itself is the key of the track's value and must end in a slash, as the layer part is
// appended directly. Slots count from 1 here: prefix "t/" and slot 0 give "t/layer/1/". Empty
// slots leave a gap in the numbers.
void tav_track::collect_values(const std::string& prefix, std::map<std::string, float>& values) {
  values[prefix] = static_cast<float>(value);
  for (unsigned i = 0; i < slots; ++i) {
    if (!slots_[i]) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%u", i + 1);
    slots_[i]->store_values(prefix + "layer/" + number + "/", values);
  }
}
