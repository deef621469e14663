/*
 * Hosts one FreeFrameGL plug-in: a forked child tries the library first, then the host loads it
 * and turns its parameters into sliders. On each pass, process() finds or remakes the owner's
 * instance for the target size, hands over time and slider values, and lets the plug-in draw into
 * the instance's own texture. It then leaves that texture and a small display program bound for
 * the caller's quad. Framebuffers are switched here with direct GL calls that bypass
 * framebuffer_bind_stack, so each switch has to be undone before returning.
 */
#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <compositing/tav_compositing_hooks.h>
#include <compositing/tav_effectregistry.h>
#include <compositing/tav_fbo.h>
#include <compositing/tav_fxffgl.h>
#include <dlfcn.h>
#include <media/tav_globalmediacache.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The pointer member is cleared first because it is wider than the number on 64-bit systems; a
// plug-in that reads the whole union then finds no stray bytes beside the 32-bit value.
FFMixed number(uint32_t n) {
  FFMixed m;
  m.PointerValue = nullptr;
  m.UIntValue = n;
  return m;
}

FFMixed pointer(void* p) {
  FFMixed m;
  m.PointerValue = p;
  return m;
}

// Copies the bit pattern and does not convert the value: 1.0f becomes 0x3F800000, not 1.
// bits_float is the inverse.
uint32_t float_bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float bits_float(uint32_t bits) {
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// 640 gives 1024, 512 stays 512 and 0 gives 1. The second loop condition stops at 0x80000000,
// since one more shift would make p zero and the loop would never end for larger n.
uint32_t next_power_of_two(uint32_t n) {
  uint32_t p = 1;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

// What the child checks; its exit status is the answer.
int probe_child(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) return 2;
  auto main = reinterpret_cast<FF_Main_FuncPtr>(dlsym(library, "plugMain"));
  if (!main) return 3;
  FFMixed info = main(FF_GETINFO, number(0), 0);
  if (!info.PointerValue || static_cast<PluginInfoStruct*>(info.PointerValue)->PluginType != FF_EFFECT)
    return 4;
  if (main(FF_INITIALISE, number(0), 0).UIntValue != FF_SUCCESS) return 5;
  const uint32_t count = main(FF_GETNUMPARAMETERS, number(0), 0).UIntValue;
  // The names are thrown away; asking for them only lets a plug-in that crashes on this call do so
  // in the child.
  for (uint32_t i = 0; i < count && i < tav_fxffgl::max_parameters; ++i)
    (void)main(FF_GETPARAMETERNAME, number(i), 0);
  main(FF_DEINITIALISE, number(0), 0);
  return 0;
}

}  // namespace

// The child's exit codes 2 to 5 come from probe_child and are turned into the reason here, so the
// two lists must be changed together. `why` is set only on failure.
bool tav_fxffgl::probe_in_child(const std::string& path, std::string& why) {
  const pid_t child = fork();
  if (child < 0) {
    why = "cannot start the probe";
    return false;
  }
  if (child == 0) {
    // The program's crash handlers are not the probe's business: a crash
    // here only ends the child.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) signal(sig, SIG_DFL);
    // _exit skips the exit handlers, static destructors and stream flushing that the child
    // inherited as copies from the host.
    _exit(probe_child(path.c_str()));
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      // After the kill, a blocking wait collects the child so that it does not remain as a zombie.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      why = "the probe did not finish";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) {
    why = "the plug-in crashed in its probe";
    return false;
  }
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : 1) {
    case 0: return true;
    case 2: why = "it is not a loadable library"; return false;
    case 3: why = "it has no entry point plugMain"; return false;
    case 4: why = "it is not an effect plug-in"; return false;
    case 5: why = "it failed to initialise"; return false;
    default: why = "the probe failed"; return false;
  }
}

tav_fxffgl::tav_fxffgl(const std::string& plugin_path) : path_(plugin_path) {
  std::string why;
  // The order matters: open_library runs only after the probe has passed. After a failure usable_
  // stays false, so load() and process() refuse the effect and no sliders are made.
  if (!probe_in_child(path_, why) || !open_library(why)) {
    report_error(("Cannot open FFGL plugin .dll " + path_ + ": " + why).c_str());
    return;
  }
  usable_ = true;
  // The registry's quad shows the plug-in's picture through this program:
  // the fixed-function state the plug-in leaves behind does not matter.
  compile(
      "ffgl " + path_, std::string(),
      "uniform sampler2D picture;\nvoid main() { gl_FragColor = texture2D(picture, gl_TexCoord[0].xy); }\n");
  const uint32_t count = call(FF_GETNUMPARAMETERS, number(0), 0).UIntValue;
  for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(max_parameters); ++i) {
    FFMixed answer = call(FF_GETPARAMETERNAME, number(i), 0);
    // Stopping at the first missing name, instead of skipping it, keeps params[i] equal to the
    // plug-in's parameter number i, which process() relies on when it sends values.
    if (!answer.PointerValue) break;
    const char* text = static_cast<const char*>(answer.PointerValue);
    // A name may fill all 16 bytes without a terminator, so the length is bounded before the
    // string is built.
    const std::string label(text, strnlen(text, 16));
    if (label.empty()) break;
    const float initial = bits_float(call(FF_GETPARAMETERDEFAULT, number(i), 0).UIntValue);
    params.push_back({std::string(), label, param_slider, 0.0, 1.0, initial, 0.0});
  }
}

// Instances go first, because ending them calls into the plug-in; then the plug-in is shut down,
// and its code is unloaded last.
tav_fxffgl::~tav_fxffgl() {
  for (auto& entry : instances_) release_instance(entry.second);
  instances_.clear();
  if (main_) call(FF_DEINITIALISE, number(0), 0);
  if (library_) dlclose(library_);
}

bool tav_fxffgl::open_library(std::string& why) {
  library_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    why = "it is not a loadable library";
    return false;
  }
  main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(library_, "plugMain"));
  if (!main_ || call(FF_INITIALISE, number(0), 0).UIntValue != FF_SUCCESS) {
    // The reason is chosen while main_ still tells the two failures apart. Clearing main_ and
    // library_ afterwards keeps the destructor from calling into or closing the library again.
    why = main_ ? "it failed to initialise" : "it has no entry point plugMain";
    main_ = nullptr;
    dlclose(library_);
    library_ = nullptr;
    return false;
  }
  return true;
}

FFMixed tav_fxffgl::call(uint32_t code, FFMixed value, FFInstanceID id) {
  return main_ ? main_(code, value, id) : number(FF_FAIL);
}

const tav_fxffgl::t_instance* tav_fxffgl::instance_of(tav_widget* owner) const {
  auto found = instances_.find(owner);
  return found == instances_.end() ? nullptr : &found->second;
}

// Can be called on an instance that was never started: only a started one reaches the plug-in. The
// framebuffer is destroyed before the texture attached to it is given back.
void tav_fxffgl::release_instance(t_instance& instance) {
  if (instance.instantiated) call(FF_DEINSTANTIATEGL, number(0), instance.id);
  instance.instantiated = false;
  instance.id = 0;
  instance.framebuffer.reset();
  tav_globalmediacache::release_texture(instance.texture);
}

bool tav_fxffgl::open_instance(t_instance& instance, int width, int height) {
  const int saved_instantiations = instance.instantiations;
  release_instance(instance);
  instance.instantiations = saved_instantiations;
  instance.width = width;
  instance.height = height;
  instance.texture =
      tav_globalmediacache::get_texture(width, height, texture_kept, texture_uncompressed, GL_RGBA);
  // Made in the middle of the registry's pass: a new framebuffer object
  // binds the window, so the pass's own target is bound again after it.
  const std::deque<GLuint> stack = framebuffer_bind_stack;
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  instance.framebuffer = std::make_unique<FramebufferObject>();
  instance.framebuffer->attach_texture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, instance.texture);
  // The constructor above cut the stack to [0]. If it was [0, 4], the copy makes 4 the top again,
  // and the direct bind below restores the binding OpenGL itself had reported.
  framebuffer_bind_stack = stack;
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(bound));
  FFGLViewportStruct viewport = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  FFMixed answer = call(FF_INSTANTIATEGL, pointer(&viewport), 0);
  ++instance.instantiations;
  // Handle 0 counts as a failure too. The texture and framebuffer made above then stay in the
  // entry until the next attempt or forget_owner releases them.
  if (answer.UIntValue == FF_FAIL || answer.PointerValue == nullptr) return false;
  instance.id = reinterpret_cast<FFInstanceID>(answer.PointerValue);
  instance.instantiated = true;
  return true;
}

// Creates the map entry on an owner's first use. A change from 640x480 to 1280x720 ends the old
// instance and starts a new one, so state the plug-in kept in it is lost. After a failure
// instantiated stays false, and the next pass tries again.
bool tav_fxffgl::ensure_instance(tav_widget* owner, int width, int height) {
  if (!owner) return false;
  t_instance& instance = instances_[owner];
  if (instance.instantiated && instance.width == width && instance.height == height) return true;
  if (!open_instance(instance, width, height))
    report_error(("Cannot create FFGL plugin instance " + path_).c_str());
  return instance.instantiated;
}

bool tav_fxffgl::process(tav_cached_media*, GLuint input_texture, tav_wptr<tav_widget> owner, double width,
                         double height) {
  texture_sizes.clear();
  if (!usable_ || !owner || input_texture == 0) return false;
  int w = 0, h = 0;
  if (tav_effectregistry::instance) {
    tav_effectregistry::instance->target_size(owner, width, height, w, h);
  } else {
    w = static_cast<int>(width);
    h = static_cast<int>(height);
  }
  if (w <= 0 || h <= 0 || !ensure_instance(owner.get_or_null(), w, h)) return false;
  t_instance& instance = instances_[owner.get_or_null()];
  // Only clips have a play position (in ms); every other owner runs at
  // time 0. Plug-ins count their time in seconds.
  double time = 0.0;
  double position_ms = 0.0, frame = 0.0;
  const auto& play_state = compositing_host().clip_play_state;
  if (play_state && play_state(*owner, position_ms, frame)) time = position_ms / 1000.0;
  call(FF_SETTIME, pointer(&time), instance.id);
  for (size_t i = 0; i < params.size(); ++i) {
    tav_wptr<tav_widget> widget = param_widget(owner, static_cast<int>(i));
    if (!widget) continue;
    // The qualified call uses tav_widget's own get_value, even if the widget's class overrides it.
    SetParameterStruct set = {static_cast<uint32_t>(i), number(float_bits(widget->tav_widget::get_value()))};
    call(FF_SETPARAMETER, pointer(&set), instance.id);
  }
  texture_sizes = {w, h};
  FFGLTextureStruct input = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), next_power_of_two(w),
                             next_power_of_two(h), input_texture};
  FFGLTextureStruct* inputs[1] = {&input};
  // The current binding is read from OpenGL and bound again on both ways out below, because the
  // direct binds leave the stack unchanged.
  GLint host_framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &host_framebuffer);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, instance.framebuffer->id());
  if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(host_framebuffer));
    report_error("FBO Bind As Render Target Failed");
    return false;
  }
  ProcessOpenGLStruct record = {1, inputs, instance.framebuffer->id()};
  {
    t_saved_viewport saved;
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The plug-in may change any state: the host's matrices and attributes
    // come back as they were, so the state cache stays true.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glPushMatrix();
      glLoadIdentity();
    }
    const uint32_t result = call(FF_PROCESSOPENGL, pointer(&record), instance.id).UIntValue;
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
      glMatrixMode(mode);
      glPopMatrix();
    }
    // Attributes are popped after the matrices, since this also restores the matrix mode that the
    // loops changed.
    glPopAttrib();
    // The attributes were pushed after the clear colour had become transparent, so the pop brings
    // that colour back; opaque black is set again here.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    if (result != FF_SUCCESS) report_error("FFGL: ProcessOpenGL failed");
  }
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(host_framebuffer));
  gl_api().ActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, instance.texture);
  // The program must be in use before the next line, because glUniform1i writes to the current
  // program. The 0 is the texture unit selected above.
  use(true);
  glUniform1i(static_cast<GLint>(uniform_location("picture")), 0);
  return true;
}

// Instances are keyed by the owner's address, so the entry has to go before that address can
// belong to another widget.
void tav_fxffgl::forget_owner(tav_widget* owner) {
  auto found = instances_.find(owner);
  if (found != instances_.end()) {
    release_instance(found->second);
    instances_.erase(found);
  }
  tav_effectbase::forget_owner(owner);
}
