#pragma once
// The main OpenGL canvas: it owns the engine, runs the frame handler for
// every frame the frame timer posts, keeps the canvas clock and handles the
// mouse, keys and size of the operating surface.
#include <atomic>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <wx/glcanvas.h>

#include <app/program/tav_canvas_clock.h>
#include <app/program/tav_frame_pacer.h>
#include <app/program/tav_mouse_input.h>

class tav_config;
class tav_timer;

wxDECLARE_EVENT(frame_event_type, wxCommandEvent);

// The pixel format both canvases ask for.
wxGLAttributes tav_canvas_attributes();

class tavGLCanvas : public wxGLCanvas {
public:
  tavGLCanvas(wxWindow* parent, const wxGLAttributes& attributes, wxWindowID id, const wxPoint& position,
              const wxSize& size, long style, const wxString& name);
  ~tavGLCanvas() override;

  wxGLContext* context() const { return context_.get(); }
  bool make_current();

  void init_engine();
  void shutdown_engine();
  std::string check_gl_extensions();

  void frame_tick();    // timer thread
  void update_clock();  // timer thread
  void set_clock(int ms) { clock_.set(ms); }
  void advance_clock(int ms) { clock_.advance(ms); }
  int get_clock_hold() const { return clock_.hold(); }
  int clock_ms() const { return clock_.value_ms(); }

  void begin_frame_gl();
  void on_frame(wxCommandEvent& event);

  void on_key_down(wxKeyEvent& event);
  void on_key_up(wxKeyEvent& event);
  void on_size(wxSizeEvent& event);
  // Enforces the minimum size and lays out the top-level widgets for the
  // current client size.
  void apply_size();

  int last_drag_frame() const { return last_drag_frame_; }
  // Frames the handler has run to the end (diagnostics).
  long frames_drawn() const { return frames_drawn_; }

private:
  void on_paint(wxPaintEvent& event);
  void on_mouse(wxMouseEvent& event);
  void on_erase(wxEraseEvent&) {}
  void on_idle(wxIdleEvent&) {}
  // The capture ends on its own (a dialog opened during a drag); the next
  // press captures again.
  void on_capture_lost(wxMouseCaptureLostEvent&) {}

  void run_frame();
  void frame_step_failed(const char* step, const std::string& what);
  void set_gl_defaults();
  void stop_timer();

  std::unique_ptr<wxGLContext> context_;
  bool debug_installed_ = false;
  tav_canvas_clock clock_;
  tav_frame_pacer pacer_;
  std::unique_ptr<tav_timer> timer_;
  tav_config* timer_config_ = nullptr;
  const std::atomic<int>* framerate_setting_ = nullptr;
  const std::atomic<int>* perf_mode_setting_ = nullptr;
  tav_mouse_translator mouse_;
  int last_drag_frame_ = 0;
  long frames_drawn_ = 0;
  int frame_errors_logged_ = 0;
  int last_error_frame_ = -1000000;

  wxDECLARE_EVENT_TABLE();
};

// Has the effect registry rescan its folder (main context current).
void reload_shaders();
