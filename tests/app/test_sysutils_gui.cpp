// System helpers that need the display.
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_messagebox.h>
#include <app/tav_sysutils.h>
#include <app/tav_sysutils_gui.h>
#include <app/tav_sysutils_x11.h>
#include <tests/app/test_errors_capture.h>
#include <tests/support/tav_gl_fixture.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>
#include <wx/splash.h>
#include <wx/timer.h>

#include <string>

namespace {

using GLSysutils = tav_gl_test;

// Stands in for the program's frame counter. Tests only ever raise it, so a position cached under
// an earlier number cannot match a new frame.
long long test_frame = 0;

// Installs the given window as the canvas for the life of the object and puts an empty source back
// at the end. The callbacks keep the bare window pointer, so the window has to outlive this
// object.
class canvas_source_scope {
public:
  explicit canvas_source_scope(wxWindow* canvas) {
    t_canvas_source source;
    source.width = [canvas] { return canvas->GetClientSize().GetWidth(); };
    source.height = [canvas] { return canvas->GetClientSize().GetHeight(); };
    source.frame = [] { return test_frame; };
    source.window = [canvas] { return canvas; };
    set_canvas_source(source);
  }
  ~canvas_source_scope() { set_canvas_source(t_canvas_source()); }
};

}  // namespace

TEST_F(GLSysutils, MousePositionIsAskedOncePerFrame) {
  canvas_source_scope source(canvas());
  const wxPoint origin = canvas()->ClientToScreen(wxPoint(0, 0));
  // The warp takes screen coordinates while the position is read back relative to the canvas,
  // hence the added origin.
  warp_mouse_pointer(origin.x + 100, origin.y + 50);
  pump_events(20);
  // Without a new frame number the helper could answer with a position cached before the warp.
  test_frame += 1;
  int x = 0, y = 0;
  get_mouse_position(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);

  warp_mouse_pointer(origin.x + 300, origin.y + 200);
  pump_events(20);
  get_mouse_position(&x, &y);  // same frame: the cached position
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);

  test_frame += 1;
  get_mouse_position(&x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  int gx = 0, gy = 0;
  get_mouse_position_gl(&gx, &gy);
  EXPECT_EQ(gx, 300);
  // GL counts y from the bottom edge, so 200 pixels from the top becomes height - 200.
  EXPECT_EQ(gy, height() - 200);
  double ux = 0, uy = 0;
  get_mouse_position_units(&ux, &uy);
  // Both axes are scaled by the width, 17 units across, so that a unit has the same length in x
  // and y.
  EXPECT_DOUBLE_EQ(ux, 300.0 * 17.0 / width());
  EXPECT_DOUBLE_EQ(uy, (height() - 200.0) * 17.0 / width());
}

TEST_F(GLSysutils, FileDropKeepsAllNamesAndTellsTheOwnerOnce) {
  int events = 0;
  // The target is never handed to a window, which would take ownership of it, so the test deletes
  // it itself.
  tav_filedroptarget* target = new tav_filedroptarget(frame());
  auto on_drop = [&](wxCommandEvent& event) {
    ++events;
    EXPECT_EQ(event.GetId(), -1);
    // The names must already be stored when the event arrives, because the event carries none and
    // the handler reads them from the target.
    EXPECT_EQ(target->files.GetCount(), 3u);
  };
  frame()->Bind(file_drop_event_type, on_drop);
  wxArrayString names;
  names.Add("/media/a.mov");
  names.Add("/media/b.png");
  names.Add("/media/c d.txt");
  EXPECT_TRUE(target->OnDropFiles(5, 5, names));
  frame()->Unbind(file_drop_event_type, on_drop);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(target->files, names);

  // With no owner there is nobody to notify, but the drop is still accepted and the names are
  // kept.
  tav_filedroptarget ownerless;
  EXPECT_TRUE(ownerless.OnDropFiles(0, 0, names));
  EXPECT_EQ(ownerless.files, names);
  delete target;
}

TEST_F(GLSysutils, VsyncFollowsTheSetting) {
  tav_log_scope scope;
  scope.config().set_bool("/performance/", "vsync", true);
  if (!set_vsync()) GTEST_SKIP() << "this GLX offers no swap control";
  // Software servers accept the interval without keeping it; where the
  // driver keeps it, it must be the one asked for.
  const int on = x11_swap_interval();
  scope.config().set_bool("/performance/", "vsync", false);
  EXPECT_TRUE(set_vsync());
  const int off = x11_swap_interval();
  // The off value is checked only where the earlier read gave 1, since otherwise the driver's
  // answer proves nothing.
  if (on == 1) {
    EXPECT_EQ(off, 0);
  }
  // The default passed here is true, so a false result can only come from the stored setting.
  EXPECT_FALSE(scope.config().get_bool("/performance/", "vsync", true));
}

TEST_F(GLSysutils, DialogPositionsComeFromTheirSection) {
  tav_log_scope scope;
  int x = 0, y = 0;
  // Nothing is stored yet, so both coordinates fall back to 50. The name is appended to "/dialog"
  // to form the section, here "/dialog_numberentry/".
  load_dialog_position("_numberentry", &x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  scope.config().set_int("/dialog_numberentry/", "posx", 420);
  scope.config().set_int("/dialog_numberentry/", "posy", 17);
  load_dialog_position("_numberentry", &x, &y);
  EXPECT_EQ(x, 420);
  EXPECT_EQ(y, 17);
}

TEST_F(GLSysutils, ModalDialogIsFoundFromTheFocus) {
  tav_log_scope scope;
  EXPECT_EQ(find_modal_dialog(), nullptr);
  // With the seam removed the box runs a real modal loop, which this test needs.
  set_dialog_seam(nullptr);
  tav_messagebox box(frame(), "focus", "Focus", wxYES_NO);
  wxDialog* found = nullptr;
  bool focused = false;
  wxTimer look;
  // run_modal blocks, so the search has to happen from a timer inside its loop. Ending the dialog
  // here is also what lets the test go on.
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    box.yes_button()->SetFocus();
    focused = wxWindow::FindFocus() != nullptr;
    found = find_modal_dialog();
    if (box.IsModal()) box.EndModal(wxID_NO);
  });
  look.StartOnce(200);
  box.run_modal();
  // Put back before the possible skip below, which returns from the test at once and would leave
  // later tests without the seam.
  set_dialog_seam(&tav_test::dialogs());
  if (!focused) GTEST_SKIP() << "no keyboard focus on this display";
  EXPECT_EQ(found, &box);
}

TEST_F(GLSysutils, ScreenSaverHoldIsTakenAndReleased) {
  set_screensaver_enabled(false);
  if (!x11_screensaver_held()) GTEST_SKIP() << "no screen-saver extension on this display";
  // One release further down must be enough even after two requests, so holds are not counted.
  set_screensaver_enabled(false);  // a second hold changes nothing
  EXPECT_TRUE(x11_screensaver_held());
  set_screensaver_enabled(true);
  EXPECT_FALSE(x11_screensaver_held());
  set_keyboard_navigation(true);  // nothing to do on this desktop
}

TEST_F(GLSysutils, SplashNeedsTheSettingAndTheBitmap) {
  tav_log_scope scope;
  tav_test::temp_dir resources;
  tav_test::scoped_env env("TAVOSCOPE_RESOURCES", resources.path());
  // The resource path is cached, so a change of the environment variable is only seen after this
  // reset.
  reset_resource_path_cache();
  EXPECT_EQ(show_splash(), nullptr);  // no bitmap

  wxImage image(32, 16);
  ASSERT_TRUE(
      image.SaveFile(wxString::FromUTF8(resources.file("splash_KM-46.bmp").c_str()), wxBITMAP_TYPE_BMP));
  // The bitmap exists from here on, so only the setting can keep the splash away.
  scope.config().set_bool("/windows/misc/", "showsplash", false);
  EXPECT_EQ(show_splash(), nullptr);

  scope.config().set_bool("/windows/misc/", "showsplash", true);
  wxSplashScreen* splash = show_splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->IsShown());
  // Destroy on a top-level window only schedules the deletion; pumping events lets it happen
  // before the test ends.
  splash->Destroy();
  pump_events(20);
  reset_resource_path_cache();
}

TEST_F(GLSysutils, MonitorWarningRunsOverTheDisplays) {
  tav_log_scope scope;
  // Common refresh rates are no multiple of 7, for example 60 / 7 is about 8.57, so a warning is
  // likely. How many displays answer is unknown, so only the start of each message is checked, and
  // none at all also passes.
  scope.config().set_int("/performance/", "framerate", 7);
  warn_monitor_framerate_mismatch();
  for (const std::string& line : scope.capture().texts(wxLOG_Status))
    EXPECT_EQ(line.rfind("Quality Warning: Display Refresh Rate ", 0), 0u) << line;
  scope.capture().clear();
  scope.config().set_bool("/performance/", "warn_monitor_framerate_mismatch", false);
  warn_monitor_framerate_mismatch();
  EXPECT_TRUE(scope.capture().lines().empty());
}
