// What 1,000 short labels cost per frame: built on the CPU every draw (a
// text seen fewer than 100 times) against drawn from their vertex arrays
// (captions redrawn every frame). One iteration is one frame, finished.
#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <app/tav_text.h>

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;
// Stays below the renderer's default geometry capacity of 4096. With more labels than that,
// entries would be evicted before they are drawn again and their draw counts would start over.
constexpr int labels_per_frame = 1000;

// Created in main once the context is current, and reset there before exit, since its destructor
// may delete vertex arrays.
std::unique_ptr<tav_textrenderer> renderer;
std::vector<std::string> labels;

bool open_context(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) return false;
  wxTheApp->CallOnInit();
  wxGLAttributes attributes;
  attributes.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).Depth(24).DoubleBuffer().EndList();
  auto* frame =
      new wxFrame(nullptr, wxID_ANY, "text bench", wxPoint(0, 0), wxSize(frame_width, frame_height));
  auto* canvas =
      new wxGLCanvas(frame, attributes, wxID_ANY, wxDefaultPosition, wxSize(frame_width, frame_height));
  frame->SetClientSize(frame_width, frame_height);
  frame->Show();
  wxGLContextAttrs context_attributes;
  // The compatibility profile is needed because the drawing setup uses client state and the matrix
  // stack.
  context_attributes.PlatformDefaults().CompatibilityProfile().EndList();
  auto* context = new wxGLContext(canvas, nullptr, &context_attributes);
  // No main loop runs here, so events are dispatched by hand until the window is shown, with at
  // most 500 waits of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !canvas->IsShownOnScreen(); ++i) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxMilliSleep(10);
  }
  if (!context->IsOK() || !context->SetCurrent(*canvas)) return false;
  // Must be set before glewInit, which in turn needs the context made current above.
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}

void set_up_interface() {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl_state_reset();
  gl_viewport(0, 0, frame_width, frame_height);
  gl_matrix_mode_projection();
  gl_load_identity();
  // The height of 17 * 720 / 1280 = 9.5625 units keeps units square, at about 75 pixels each.
  gl_ortho(0, 17, 0, 17.0 * frame_height / frame_width, -10, 10);
  gl_matrix_mode_modelview();
  gl_load_identity();
  gl_color(ui_text);
}

void draw_frame() {
  glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < labels_per_frame; ++i) {
    gl_push_matrix();
    // Lays the labels out in 20 columns and 50 rows. The last one, 999, lands at x = 15.7 and y =
    // 9.12, still inside the 17 by 9.5625 view.
    gl_translate(0.5 + (i % 20) * 0.8, 0.3 + (i / 20) * 0.18, 0);
    renderer->gltext_draw_string(labels[i], 13);
    gl_pop_matrix();
  }
  // Waits for the graphics card, so the measured time covers the drawing and not just the issuing
  // of commands.
  glFinish();
}

void BM_LabelsBuiltOnTheCpu(benchmark::State& state) {
  renderer->gltext_free_geometry();
  int frames_since_reset = 0;
  for (auto _ : state) {
    // The check comes before the draw, so a label is drawn at most 99 times between resets. The
    // count restarts at 1 because the frame drawn next is already the first of the new round.
    if (++frames_since_reset == tav_textrenderer::vao_threshold) {
      // Keep every label below the threshold: forget them, untimed.
      state.PauseTiming();
      renderer->gltext_free_geometry();
      frames_since_reset = 1;
      state.ResumeTiming();
    }
    draw_frame();
  }
  state.SetItemsProcessed(state.iterations() * labels_per_frame);
}

void BM_LabelsFromVertexArrays(benchmark::State& state) {
  renderer->gltext_free_geometry();
  // The vertex arrays are made during the 100th of these untimed frames, so the timed ones only
  // use them. Freeing first makes the counts start at zero whatever ran before.
  for (uint32_t warm = 0; warm < tav_textrenderer::vao_threshold; ++warm) draw_frame();
  for (auto _ : state) draw_frame();
  state.SetItemsProcessed(state.iterations() * labels_per_frame);
}

void BM_LabelsInBoxesFromVertexArrays(benchmark::State& state) {
  renderer->gltext_free_geometry();
  const auto frame = [] {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < labels_per_frame; ++i) {
      gl_push_matrix();
      gl_translate(0.5 + (i % 20) * 0.8, 0.3 + (i / 20) * 0.18, 0);
      // Unlike the plain draw, this path also converts and lays out the text on each call, so the
      // difference between the two benchmarks shows that cost.
      renderer->gltext_draw_in_box(labels[i], 13, 0, 0, 60, 14, 1);
      gl_pop_matrix();
    }
    glFinish();
  };
  for (uint32_t warm = 0; warm < tav_textrenderer::vao_threshold; ++warm) frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * labels_per_frame);
}

BENCHMARK(BM_LabelsBuiltOnTheCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsFromVertexArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsInBoxesFromVertexArrays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Removes the benchmark library's own flags from argv before wxWidgets gets it.
  benchmark::Initialize(&argc, argv);
  if (!open_context(argc, argv)) {
    std::fprintf(stderr, "no OpenGL context (is DISPLAY set?)\n");
    return 1;
  }
  renderer = std::make_unique<tav_textrenderer>();
  if (!renderer->font_loaded()) return 1;
  for (int i = 0; i < labels_per_frame; ++i) labels.push_back("Layer " + std::to_string(i));
  set_up_interface();
  benchmark::RunSpecifiedBenchmarks();
  renderer.reset();
  benchmark::Shutdown();
  return 0;
}
