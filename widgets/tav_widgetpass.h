#pragma once
// The once-per-frame widget pass and its process-wide state: the touched
// widgets, the rectangles recorded while the widgets draw (the only data
// the hit test reads), the captured view used to project widget corners to
// window pixels, and the frame-time samples.
//
// Main thread only, except measured_frame_rate and last_frame_interval,
// which may be asked from any thread.
#include <widgets/tav_widget.h>

#include <cstdint>
#include <vector>

// One recorded rectangle: window pixels (y up), the projected corners,
// clipped to the scissor box when scissoring was on; the window depth of
// the first corner (0 near, 1 far) and the widget's registry number.
struct t_widget_extents_in_inwcoord {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  double depth = 0.0;
  int id = -1;
};

// Touch expiry (a touch older than 4000 ms while the mouse is not over the
// widget), the registry's pass, then the pressed widget's drag feedback,
// the kiosk label and the frame-time sample. Called by the frame handler
// after it has set the interface projection.
void widget_frame_pass();

// The touch-expiry step alone (also the pass's first step).
void expire_touched_widgets(int64_t frame_clock_ms);
void touch_widget(tav_widget* widget, int64_t frame_clock_ms);
bool is_widget_touched(const tav_widget* widget);
size_t touched_widget_count();

// The frame's hit-test records.
void clear_widget_extents();
const std::vector<t_widget_extents_in_inwcoord>& widget_extents();
void record_widget_extents(const t_widget_extents_in_inwcoord& record);
bool widget_extents_pass_active();
void set_widget_extents_pass_active(bool active);

// The viewport and projection matrix the extents are projected with.
void capture_view_state();
void set_view_state(const int viewport[4], const double projection[16]);
// Projects an object point with the current model-view matrix and the
// captured view (as gluProject does); false when w is 0.
bool project_to_window(double x, double y, double z, double out[3]);

// Frame-time statistics of the last 50 passes.
void record_frame_time_sample(int64_t frame_clock_ms);
void clear_frame_time_samples();
float measured_frame_rate();
float last_frame_interval();
float system_load();
int processor_count();
