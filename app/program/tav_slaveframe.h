#pragma once
// The output window: a frame with one OpenGL canvas whose context shares
// textures with the main canvas. Once per frame the frame handler has it
// draw the render output's final texture over its whole area and swap. A
// close request never closes it.
#include <functional>
#include <memory>

#include <GL/glew.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

class tavGLSlaveCanvas;

class tavSlaveframe : public wxFrame {
public:
  tavSlaveframe(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size,
                long style);

  void SetFocus() override;

  tavGLSlaveCanvas* canvas = nullptr;

private:
  void on_close(wxCloseEvent& event);
  void on_erase(wxEraseEvent&) {}
  void on_key_down(wxKeyEvent& event);
  void on_key_up(wxKeyEvent& event);

  wxDECLARE_EVENT_TABLE();
};

class tavGLSlaveCanvas : public wxGLCanvas {
public:
  tavGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes, wxGLContext* share,
                   const wxPoint& position, const wxSize& size, long style, const wxString& name);
  ~tavGLSlaveCanvas() override;

  // Draws the output picture and swaps; the context current before stays
  // current after.
  void render_output();

  // The picture shown while no render output exists, as RGB.
  static constexpr unsigned char placeholder_rgb[3] = {40, 90, 160};

  // The output window's own context (it shares textures with the main one).
  wxGLContext* context() const { return context_.get(); }

private:
  void on_size(wxSizeEvent& event);
  void on_paint(wxPaintEvent& event);
  void on_key_down(wxKeyEvent& event);
  void on_key_up(wxKeyEvent& event);
  void on_erase(wxEraseEvent&) {}
  void on_idle(wxIdleEvent&) {}
  void draw_output_texture(const std::function<bool()>& bind_texture);
  void output_failed(const char* what);

  std::unique_ptr<wxGLContext> context_;
  long failures_ = 0;
  bool debug_installed_ = false;

  wxDECLARE_EVENT_TABLE();
};
