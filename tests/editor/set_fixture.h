#pragma once
// A set on the compositing test environment: two tracks, the test's own
// frame clock, user data and temporary folders of its own, the compositing
// hooks pointing at the set, and every patch load recorded by its index.
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <compositing/tav_patch.h>
#include <editor/tav_set.h>
#include <tests/compositing/tav_compositing_fixture.h>
#include <tests/support/tav_test_support.h>
#include <wx/defs.h>

#include <string>
#include <vector>

struct set_log : tav_log_receiver {
  std::string all;
  // With the error channel's counters reset: it folds repeats and stops
  // after ten reports.
  set_log() {
    tav_singleton_hold<tav_config> config;
    config->set_int("/stability/", "allerrcount", 0);
    config->set_int("/stability/", "lasterrcount", 0);
    config->set_string("/stability/", "lasterror", "noerror");
    set_log_receiver(this);
  }
  ~set_log() override { set_log_receiver(nullptr); }
  void receive_log(wxLogLevel, const wxString& text, time_t) override { all += text.ToStdString() + "\n"; }
};

struct set_env {
  static inline int64_t now = 1000;

  set_env() : data_env_("XDG_DATA_HOME", data_.path()), tmp_env_("TMPDIR", tmp_.path()) {
    env.config->set_bool("/windows/misc/", "crossfadeonstart", false);
    gl_host_hooks hooks = gl_get_host_hooks();
    hooks.frame_clock_ms = [] { return now; };
    gl_set_host_hooks(hooks);
    now = 1000;
    env.make_managers();
    tav_test::dialogs().clear();
    set = new tav_set();
    set->install_compositing_hooks();
    // Every load ends in the set's current patch: recorded here first.
    compositing_host().set_current_patch = [this](tav_patch& p) {
      loads.push_back(set->index_of(&p));
      set->set_current_patch(tav_wptr<tav_patch>(&p));
    };
  }
  ~set_env() {
    delete set;
    compositing_host() = compositing_hooks();
    tav_test::dialogs().clear();
  }

  // A set file of trackless patches with these titles.
  static std::string set_text(const std::vector<std::string>& titles, const std::string& environment = "") {
    std::string text = "<TavoscopeSet_V2_0>" + environment;
    for (const std::string& t : titles) text += "<TavoscopePatch_V2_0 title=\"" + t + "\"/>";
    return text + "</TavoscopeSet_V2_0>";
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = files_.file(name);
    tav_test::write_file(path, text);
    return path;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> t;
    for (const tav_wptr<tav_patch>& p : set->patches) t.push_back(p ? p->title() : "<null>");
    return t;
  }
  // n trackless patches titled by their position.
  void fill(int n) {
    std::vector<std::string> t(static_cast<size_t>(n));
    ASSERT_TRUE(set->load_from_file(write("fill.tvs", set_text(t))));
  }
  // The text-entry answer for the next snapshot's name.
  static void answer_name(const std::string& text, int result = wxID_OK) {
    tav_test::dialogs().push(result, text);
  }
  std::string data_dir() const { return data_.path() + "/tavoscope"; }
  const std::string& tmp_dir() const { return tmp_.path(); }

  compositing_env env;
  tav_test::temp_dir data_;
  tav_test::temp_dir tmp_;
  tav_test::temp_dir files_;
  tav_test::scoped_env data_env_;
  tav_test::scoped_env tmp_env_;
  tav_set* set = nullptr;
  std::vector<int> loads;
};
