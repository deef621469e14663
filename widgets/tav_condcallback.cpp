#include <widgets/tav_condcallback.h>

#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <widgets/tav_widget.h>

#include <app/tav_muparser.h>

#include <cmath>

namespace {

const char* const cond_pattern_text = "(.+)(<|>|==|>=|<=)(.+)";

}  // namespace

bool cond_compare(double left, const std::string& op, double right) {
  if ((op == "==" || op == ">=" || op == "<=") && std::fabs(left - right) < 1e-5) return true;
  if (op.find('<') != std::string::npos) return left < right;
  if (op.find('>') != std::string::npos) return left > right;
  return false;
}

tav_cond_callbacks::tav_cond_callbacks(double* value) : value_(value) {
  // POSIX extended matching decides whether the pattern matches at all.
  pattern_ok_ = regcomp(&pattern_, cond_pattern_text, REG_EXTENDED | REG_ICASE) == 0;
  make_parser();
}

void tav_cond_callbacks::make_parser() {
  parser_ = std::make_unique<mu::Parser>();
  parser_->DefineVar("value", value_);
  parser_->DefineVar("millis", &millis_);
}

void tav_cond_callbacks::clear() {
  callbacks_.clear();
  make_parser();
  ++generation_;
}

tav_cond_callbacks::~tav_cond_callbacks() {
  if (pattern_ok_) regfree(&pattern_);
}

t_cond_split tav_cond_callbacks::split(const std::string& expression) const {
  t_cond_split result;
  if (!pattern_ok_ || regexec(&pattern_, expression.c_str(), 0, nullptr, 0) != 0) return result;
  // The engine says whether the pattern matches; the groups follow the POSIX
  // rule by hand, because glibc gives the operator group ">" for "a>=b"
  // (leaving "=b"). Rule: the longest first group that leaves an operator and
  // a non-empty rest, then the longest operator at that place.
  static const char* const operators[] = {"==", ">=", "<=", "<", ">"};
  const size_t n = expression.size();
  for (size_t end = n; end-- > 1;) {
    for (const char* op : operators) {
      const size_t op_length = std::char_traits<char>::length(op);
      if (end + op_length < n && expression.compare(end, op_length, op) == 0) {
        result.matched = true;
        result.left = expression.substr(0, end);
        result.op = op;
        result.right = expression.substr(end + op_length);
        return result;
      }
    }
  }
  return result;
}

void tav_cond_callbacks::add(const t_cond_cb& callback) { callbacks_.push_back(callback); }

double tav_cond_callbacks::evaluate_side(const std::string& formula) {
  parser_->SetExpr(formula);
  return parser_->Eval();
}

bool tav_cond_callbacks::evaluate(t_cond_cb callback) {
  const t_cond_split parts = split(callback.expression);
  if (!parts.matched) return false;
  bool holds = false;
  try {
    millis_ = static_cast<double>(gl_frame_clock_ms());
    const double left = evaluate_side(parts.left);
    const double right = evaluate_side(parts.right);
    holds = cond_compare(left, parts.op, right);
  } catch (const mu::Parser::exception_type& error) {
    const std::string text = "error in tav_widget::evaluate_conditional_callback: " + error.GetMsg();
    report_error(text.c_str());
    return false;
  }
  if (!holds) return false;
  if (callback.target)
    callback.target->command(t_widget_command{static_cast<float>(callback.command), 0, 0, 0});
  return callback.once;
}

void tav_cond_callbacks::run_pass() {
  size_t i = 0;
  while (i < callbacks_.size()) {
    const unsigned long generation = generation_;
    const bool fired_once = evaluate(callbacks_[i]);
    // Cleared by the target's reaction: whatever is there now is new and
    // waits for the next frame (a reaction that rebuilds a holding
    // callback would otherwise never let the pass end).
    if (generation != generation_) return;
    if (fired_once) {
      callbacks_.erase(callbacks_.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
}
