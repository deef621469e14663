#include <app/program/tav_slaveframe.h>

#include <app/program/tav_app.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_glcanvas.h>
#include <app/program/tav_protocol.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_gldebug.h>
#include <app/tav_glstate.h>
#include <app/tav_messagebox.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils_gui.h>

#include <GL/glx.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <exception>

namespace {

tavGLCanvas* main_canvas() {
  tavApp* app = tav_app();
  return app && app->main_frame ? app->main_frame->main_canvas : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(tavSlaveframe, wxFrame)
  EVT_CLOSE(tavSlaveframe::on_close)
  EVT_ERASE_BACKGROUND(tavSlaveframe::on_erase)
  EVT_KEY_UP(tavSlaveframe::on_key_up)
  EVT_KEY_DOWN(tavSlaveframe::on_key_down)
wxEND_EVENT_TABLE()

tavSlaveframe::tavSlaveframe(wxWindow* parent, const wxString& title, const wxPoint& position,
                             const wxSize& size, long style)
    : wxFrame(parent, wxID_ANY, title, position, size, style, "slaveFrame") {}

void tavSlaveframe::SetFocus() {
  if (canvas) canvas->SetFocus();
}

void tavSlaveframe::on_close(wxCloseEvent& event) {
  // The window is hidden through "showoutwin" and destroyed only by the
  // main window's shutdown.
  if (event.CanVeto()) event.Veto();
  tav_message_box(_("Error: Close this window via Settings->Preferences->Second Window->Init Second Window"),
                  wxEmptyString, wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP);
}

void tavSlaveframe::on_key_down(wxKeyEvent& event) {
  if (tavGLCanvas* canvas_main = main_canvas()) canvas_main->on_key_down(event);
}

void tavSlaveframe::on_key_up(wxKeyEvent& event) {
  if (tavGLCanvas* canvas_main = main_canvas()) canvas_main->on_key_up(event);
}

wxBEGIN_EVENT_TABLE(tavGLSlaveCanvas, wxGLCanvas)
  EVT_ERASE_BACKGROUND(tavGLSlaveCanvas::on_erase)
  EVT_KEY_DOWN(tavGLSlaveCanvas::on_key_down)
  EVT_KEY_UP(tavGLSlaveCanvas::on_key_up)
  EVT_SIZE(tavGLSlaveCanvas::on_size)
  EVT_PAINT(tavGLSlaveCanvas::on_paint)
  EVT_IDLE(tavGLSlaveCanvas::on_idle)
wxEND_EVENT_TABLE()

tavGLSlaveCanvas::tavGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes, wxGLContext* share,
                                   const wxPoint& position, const wxSize& size, long style,
                                   const wxString& name)
    : wxGLCanvas(parent, attributes, wxID_ANY, position, size, style, name) {
  wxGLContextAttrs context_attributes;
  context_attributes.PlatformDefaults().CompatibilityProfile().EndList();
  context_ = std::make_unique<wxGLContext>(this, share, &context_attributes);
}

tavGLSlaveCanvas::~tavGLSlaveCanvas() = default;

namespace {

// The GLX binding that was current before the output canvas took over; it
// is current again before the cached viewport is restored, so the caller
// goes on drawing with its own context.
class t_current_context_keeper {
public:
  t_current_context_keeper()
      : display_(glXGetCurrentDisplay()),
        drawable_(glXGetCurrentDrawable()),
        read_(glXGetCurrentReadDrawable()),
        context_(glXGetCurrentContext()) {}
  ~t_current_context_keeper() {
    if (display_ && context_) glXMakeContextCurrent(display_, drawable_, read_, context_);
  }
  t_current_context_keeper(const t_current_context_keeper&) = delete;
  t_current_context_keeper& operator=(const t_current_context_keeper&) = delete;

private:
  Display* display_;
  GLXDrawable drawable_;
  GLXDrawable read_;
  GLXContext context_;
};

}  // namespace

void tavGLSlaveCanvas::draw_output_texture(const std::function<bool()>& bind_texture) {
  // A failing render output must not end the show: this window stays black
  // for that frame and the frame goes on.
  try {
    bind_texture();
    // Plain GL in this context: the process-wide state cache speaks for the
    // main context (its colour, its enables), not for this one.
    const auto scale = tav_app() ? tav_app()->output_scale() : std::make_pair(1.0, 1.0);
    const float s2 = static_cast<float>(scale.first), t2 = static_cast<float>(scale.second);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s2, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(s2, t2);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, t2);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glEnableClientState(GL_VERTEX_ARRAY);
  } catch (const std::exception& error) {
    output_failed(error.what());
  } catch (...) {
    output_failed("unknown exception");
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

void tavGLSlaveCanvas::output_failed(const char* what) {
  // Every frame fails the same way: the first few and then one in 250.
  if (failures_++ % 250 < 5) log_message("output window: drawing the output failed: %s", what);
}

void tavGLSlaveCanvas::render_output() {
  if (!context_ || !context_->IsOK() || !IsShownOnScreen()) return;
  t_saved_viewport saved_viewport;
  t_current_context_keeper keep_current;
  if (!context_->SetCurrent(*this)) return;
  // The cache describes the main context (app/tav_glstate.h); the colour is
  // the one cached call made here, so it must reach this context, and the
  // main one again afterwards.
  gl_context_switched();
  struct switched_back {
    ~switched_back() { gl_context_switched(); }
  } switch_back;
  if (!debug_installed_ && gl_debug_wanted()) debug_installed_ = gl_debug_install();
  const t_gl_scope scope(gl_debug_active() ? "output window" : "");
  const wxSize client = GetClientSize();

  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glViewport(0, 0, client.GetWidth(), client.GetHeight());
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  const t_input_hooks& hooks = input_hooks();
  if (hooks.bind_output_texture) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    draw_output_texture(hooks.bind_output_texture);
    glDisable(GL_TEXTURE_2D);
  } else {
    // No render output yet: a plain picture shows that the window is drawn.
    glClearColor(placeholder_rgb[0] / 255.0f, placeholder_rgb[1] / 255.0f, placeholder_rgb[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
  set_vsync();
  SwapBuffers();
}

void tavGLSlaveCanvas::on_size(wxSizeEvent& event) {
  event.Skip();
  if (!IsShown() || !GetParent() || !GetParent()->IsShown()) return;
  const wxSize client = GetClientSize();
  const int width = std::max(client.GetWidth(), 2);
  const int height = std::max(client.GetHeight(), 2);
  if (context_ && context_->IsOK() && IsShownOnScreen()) context_->SetCurrent(*this);
  // Only a clamped size is handed back to the frame: under GTK a size event
  // of the canvas may still carry the size from before the frame's last
  // resize, which must not undo it.
  if (width != client.GetWidth() || height != client.GetHeight()) GetParent()->SetClientSize(width, height);
  // engine_mediacache->flush_textures(), as after every change of context.
  if (frame_counter == 100 && IsShownOnScreen()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
  }
}

void tavGLSlaveCanvas::on_paint(wxPaintEvent&) { wxPaintDC validate(this); }

void tavGLSlaveCanvas::on_key_down(wxKeyEvent& event) {
  if (tavGLCanvas* canvas_main = main_canvas()) canvas_main->on_key_down(event);
}

void tavGLSlaveCanvas::on_key_up(wxKeyEvent& event) {
  if (tavGLCanvas* canvas_main = main_canvas()) canvas_main->on_key_up(event);
}
