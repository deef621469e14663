#pragma once
// Test helpers for the log channels: a log target that records every line,
// and a configuration store of its own in a temporary folder.
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <tests/support/tav_test_support.h>

#include <wx/log.h>

#include <mutex>
#include <string>
#include <vector>

struct t_captured_line {
  wxLogLevel level;
  std::string text;
};

class tav_capture_log : public wxLog {
public:
  std::vector<t_captured_line> lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  std::vector<std::string> texts(wxLogLevel level) const {
    std::vector<std::string> result;
    for (const t_captured_line& line : lines())
      if (line.level == level) result.push_back(line.text);
    return result;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back({level, std::string(text.utf8_str())});
  }

private:
  mutable std::mutex mutex_;
  std::vector<t_captured_line> lines_;
};

// A fresh configuration store, held for the scope, and a capturing log
// target installed for the scope.
class tav_log_scope {
public:
  tav_log_scope() {
    tav_config::set_config_folder(folder_.path());
    config_ = Singleton<tav_config>::acquire();
    capture_ = new tav_capture_log();
    previous_ = install_log_target(capture_);
    previous_level_ = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Status);
  }
  ~tav_log_scope() {
    wxLog::SetLogLevel(previous_level_);
    // Never leave the toolkit without a target: it would make a GUI one.
    delete install_log_target(previous_ ? previous_ : new wxLogStderr());
    Singleton<tav_config>::release();
    tav_config::set_config_folder(std::string());
  }
  tav_log_scope(const tav_log_scope&) = delete;
  tav_log_scope& operator=(const tav_log_scope&) = delete;

  tav_config& config() { return *config_; }
  tav_capture_log& capture() { return *capture_; }

private:
  tav_test::temp_dir folder_;
  tav_config* config_ = nullptr;
  tav_capture_log* capture_ = nullptr;
  wxLog* previous_ = nullptr;
  wxLogLevel previous_level_ = wxLOG_Max;
};
