#pragma once
// The base of every effect the engine runs over a picture: one GLSL
// fragment program plus what its source declares (parameters the operator
// sets through widgets, built-in uniforms the engine feeds, samplers for
// frames, past outputs, accumulation buffers and pack images).
//
// One effect object serves every owner (clip, render output) at once; what
// differs between owners (parameter widgets, accumulation textures) is kept
// per owner until forget_owner. The registry chooses the target, calls
// process for one owner, draws the quad and calls end_pass.
// Main thread only, main context current.
#include <compositing/tav_glslproxy.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

#include <map>
#include <string>
#include <vector>

class tav_cached_media;
class TiXmlElement;
class TiXmlNode;

class tav_effectbase : public tav_glslproxy {
public:
  // The sampler kinds, from the uniform's name.
  enum class sampler_kind { frame, history, accumulation, image };
  struct sampler {
    std::string name;
    int offset = 0;  // frame offset, history offset or buffer number
    sampler_kind kind = sampler_kind::frame;
    // Pack images: the texture made from the unpacked file and its size.
    GLuint image = 0;
    int image_w = 0, image_h = 0;
    std::map<tav_widget*, std::vector<GLuint>> textures;  // accumulation: per owner
  };
  enum : int { param_slider = 3, param_colour = 35 };
  struct t_param {
    std::string name;
    std::string label;
    int type = param_slider;
    double a = 0, b = 0, c = 0, d = 0;
  };
  struct t_builtin {
    std::string name;
    int id = 0;
  };
  // Past outputs a history sampler may ask for (each is a texture of
  // render size kept by the render output).
  static constexpr int max_history_frames = 64;

  tav_effectbase();
  virtual ~tav_effectbase();
  tav_effectbase(const tav_effectbase&) = delete;
  tav_effectbase& operator=(const tav_effectbase&) = delete;

  virtual bool load() = 0;
  // Binds program, textures and uniforms for one owner; the caller draws.
  // `media` is reserved for clip media (null here: frame samplers take the
  // input texture).
  virtual bool process(tav_cached_media* media, GLuint input_texture, tav_wptr<tav_widget> owner,
                       double width, double height);
  virtual void forget_owner(tav_widget* owner);
  void end_pass();

  // The source's declarations; false with a message appended to `error`
  // (nothing compiled), or false for a "#version 130" source.
  bool parse_source(const std::string& source, std::string& error);
  // The accumulation-buffer limit of this GL (draw buffers and colour
  // attachments), read once; numbers at or above it are capped.
  static int max_accumulation_buffers();

  void create_param_widgets(tav_wptr<tav_widget> owner);
  tav_wptr<tav_widget> param_widget(tav_wptr<tav_widget> owner, int index);
  tav_wptr<tav_widget> color_widget(tav_wptr<tav_widget> owner, int index);
  tav_wptr<tav_widget> slider_widget(tav_wptr<tav_widget> owner, int index);
  void save_params(tav_wptr<tav_widget> owner, TiXmlNode* node);
  void load_param(tav_wptr<tav_widget> owner, int index, TiXmlElement* element, int load_context);
  void draw_params(tav_wptr<tav_widget> owner);
  void store_param_values(const std::string& prefix, std::map<std::string, float>& values,
                          tav_wptr<tav_widget> owner);
  size_t owner_count() const { return all_widgets_.size(); }
  // Every owner something is kept for (widgets or accumulation textures).
  std::vector<tav_widget*> owners() const;

  // <user data>/effect_textures/, made private (0700) on first use.
  static std::string texture_folder();
  static void set_texture_folder(const std::string& folder);  // tests; "" restores

  std::vector<int> texture_sizes;
  std::vector<sampler> samplers;
  std::vector<t_param> params;
  std::vector<t_builtin> builtins;
  std::string name;
  std::vector<unsigned> draw_buffers;
  std::vector<std::string> extra_samplers;
  // Parse messages about capped numbers (the effect still loads).
  std::vector<std::string> notes;

protected:
  void clear_declarations();

private:
  bool bind_samplers(GLuint input_texture, tav_widget* owner, double width, double height);
  void set_param_uniforms(tav_wptr<tav_widget> owner);
  void set_builtin_uniforms(double width, double height);
  bool fail_pass();

  std::map<tav_widget*, std::vector<tav_wptr<tav_widget>>> all_widgets_, color_widgets_, slider_widgets_;
  GLuint last_texture_ = 0;
};

// Reads a still picture into a new RGBA texture; false when FreeImage cannot
// read it or it holds more than one picture.
bool load_still_picture_texture(const std::string& path, GLuint& texture, int& width, int& height,
                                std::string& error);
