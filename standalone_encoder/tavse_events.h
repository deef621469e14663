#pragma once
// What the encoding thread tells the window. The window's implementation
// posts each one as an event to its own thread; the encoding thread never
// touches a control.
#include <string>

class tavse_events {
public:
  virtual ~tavse_events() = default;
  virtual void list_changed() = 0;
  virtual void status_text(const std::string& text) = 0;
  virtual void remaining_time(const std::string& text) = 0;
  virtual void error() = 0;  // the text is the task list's last error
  virtual void queue_empty() = 0;
};
