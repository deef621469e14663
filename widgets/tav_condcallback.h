#pragma once
// Conditional callbacks of a widget: comparisons between two formulas over
// the widget's value and the frame clock, each sending a command to a target
// widget in every frame in which it holds ("value>0.5", "millis>=10000").
// A callback with `once` set is dropped after it has fired.
//
// One parser serves every callback of a widget; the expression is split into
// its two sides with a POSIX extended pattern (leftmost-longest: the greedy
// first group makes "a<b<c" compare "a<b" with "c", and ">=" wins over ">").
#include <widgets/tav_wptr.h>

#include <memory>
#include <string>
#include <vector>

#include <regex.h>

class tav_widget;
namespace mu {
class Parser;
}

struct t_cond_cb {
  int command = 0;
  tav_wptr<tav_widget> target;  // may be empty: a holding condition then sends nothing
  std::string expression;
  bool once = false;
};

// The two sides and the operator of an expression; matched is false for a
// text without an operator or with an empty side.
struct t_cond_split {
  bool matched = false;
  std::string left;
  std::string op;
  std::string right;
};

// "==", ">=" and "<=" hold within 1e-5; "<" and ">" are strict.
bool cond_compare(double left, const std::string& op, double right);

// The per-widget set: parser, pattern and callbacks, created together by the
// widget's first add_conditional_callback and dropped together by
// clear_conditional_callbacks.
class tav_cond_callbacks {
public:
  // Binds "value" to the widget's value (by address) and "millis" to the
  // frame clock.
  explicit tav_cond_callbacks(double* value);
  ~tav_cond_callbacks();
  tav_cond_callbacks(const tav_cond_callbacks&) = delete;
  tav_cond_callbacks& operator=(const tav_cond_callbacks&) = delete;

  t_cond_split split(const std::string& expression) const;

  void add(const t_cond_cb& callback);
  // One callback: true when it fired and is a once-callback. A formula error
  // is reported ("error in tav_widget::evaluate_conditional_callback: ...")
  // and counts as not holding.
  bool evaluate(t_cond_cb callback);
  // The frame's pass: a fired once-callback is removed and the pass starts
  // again at the first callback.
  void run_pass();

  // Drops every callback and starts a fresh parser (the variables a
  // subclass had bound are gone; "value" and "millis" are bound again).
  // Safe while a pass runs: a command handler may clear the callbacks of
  // the widget that is sending to it.
  void clear();

  // Subclasses bind further variables here (clips bind their timing).
  mu::Parser& parser() { return *parser_; }
  const std::vector<t_cond_cb>& callbacks() const { return callbacks_; }

private:
  double evaluate_side(const std::string& formula);
  void make_parser();

  std::unique_ptr<mu::Parser> parser_;
  regex_t pattern_;
  bool pattern_ok_ = false;
  double* value_ = nullptr;
  double millis_ = 0.0;
  std::vector<t_cond_cb> callbacks_;
  unsigned long generation_ = 0;  // changes with every clear
};
