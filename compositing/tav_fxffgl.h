#pragma once
// A FreeFrameGL plug-in (a ".so" from the resources' plug-in folder) as an
// effect: its parameters (at most 64) become sliders of the effect base, and
// each owner gets its own plug-in instance at its target size, made again
// when that size changes.
//
// A plug-in is probed once, in a child process, before the host loads it:
// one that cannot be opened, lacks "plugMain", fails its initialisation or
// crashes in the probe is refused with a report and never runs in the
// program.
#include <compositing/tav_effectbase.h>
#include <compositing/tav_ffgl.h>

#include <map>
#include <memory>
#include <string>

class tav_cached_media;
class FramebufferObject;

class tav_fxffgl : public tav_effectbase {
public:
  static constexpr int max_parameters = 64;

  struct t_instance {
    FFInstanceID id = 0;
    bool instantiated = false;
    int width = 0, height = 0;
    GLuint texture = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
    int instantiations = 0;  // how often the plug-in was instantiated for this owner
  };

  explicit tav_fxffgl(const std::string& plugin_path);
  ~tav_fxffgl() override;

  bool load() override { return usable_; }
  bool process(tav_cached_media* media, GLuint input_texture, tav_wptr<tav_widget> owner, double width,
               double height) override;
  void forget_owner(tav_widget* owner) override;

  bool usable() const { return usable_; }
  const t_instance* instance_of(tav_widget* owner) const;
  // The probe in a child process: true when the plug-in opens, has its
  // entry point and initialises as an effect.
  static bool probe_in_child(const std::string& path, std::string& why);

private:
  bool open_library(std::string& why);
  bool open_instance(t_instance& instance, int width, int height);
  bool ensure_instance(tav_widget* owner, int width, int height);
  void release_instance(t_instance& instance);
  FFMixed call(uint32_t code, FFMixed value, FFInstanceID id);

  std::string path_;
  void* library_ = nullptr;
  FF_Main_FuncPtr main_ = nullptr;
  bool usable_ = false;
  std::map<tav_widget*, t_instance> instances_;
};
