// The model side of the spline curve: pivots, mapping, evaluation,
// resampling, address lookup and the "SplineCurve" XML form.
#include <app/tav_errors.h>
#include <tinyxml.h>
#include <widgets/tav_splinecontrol.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

// ---------------------------------------------------------------------------
// Catmull-Rom

t_catmullrom_curve::t_catmullrom_curve(const float* data, unsigned count, unsigned stride) {
  // The stride counts floats, not bytes, and must be at least 3, since three are read per point.
  points.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const float* p = data + static_cast<size_t>(i) * stride;
    points.push_back({p[0], p[1], p[2]});
  }
}

// Spreads t evenly over the point index, whatever the distances between points. With 5 points, t =
// 0.375 gives u = 1.5: halfway between points 1 and 2, with 0 and 3 as outer neighbours. No points
// give the origin.
t_catmullrom_curve::t_point t_catmullrom_curve::evaluate(float t) const {
  const int n = static_cast<int>(points.size());
  if (n == 0) return {0, 0, 0};
  const float u = static_cast<float>(n - 1) * t;
  if (u <= 0.0f) return points.front();
  if (u >= static_cast<float>(n)) return points.back();
  const int i = static_cast<int>(u);
  const float s = u - static_cast<float>(i);
  // At either end the missing neighbour is replaced by the end point itself.
  auto at = [&](int k) { return points[static_cast<size_t>(std::min(n - 1, std::max(0, k)))]; };
  const t_point a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
  auto blend = [s](float A, float B, float C, float D) {
    // s = 0 gives B and s = 1 gives C, so the curve passes through its points; s = 0.5 gives (-A +
    // 9B + 9C - D) / 16.
    return 0.5f * (2 * B + s * ((C - A) + s * ((2 * A - 5 * B + 4 * C - D) + s * (-A + 3 * B - 3 * C + D))));
  };
  return {blend(a.x, b.x, c.x, d.x), blend(a.y, b.y, c.y, d.y), blend(a.z, b.z, c.z, d.z)};
}

// ---------------------------------------------------------------------------
// Pivots

tav_pivot* tav_splinecontrol::checked(size_t i) const {
  tav_pivot* p = pivots.at(i).get_or_null();
  if (p == nullptr) throw "Null pointer";
  return p;
}

// Leaves the pivot out of the curve's list; the caller has to store it. That lets load_xml build a
// list aside.
tav_pivot* tav_splinecontrol::make_pivot() {
  auto* p = new tav_pivot(false);
  tav_wptr<tav_pivot> held(p);  // "No strong pointer yet" when unregistered
  p->set_right(0.04f);
  p->set_bottom(0.04f);
  p->keep_in_unit_square = true;
  p->set_link(tav_wptr<tav_widget>(static_cast<tav_widget*>(this)), 0);
  return p;
}

tav_pivot* tav_splinecontrol::append_pivot() {
  tav_pivot* p = make_pivot();
  pivots.emplace_back(p);
  return p;
}

// The list is emptied before the first delete, so code run by a pivot's destructor finds no
// half-deleted list. Callers mark the curve dirty themselves.
void tav_splinecontrol::remove_all_pivots() {
  std::vector<tav_wptr<tav_pivot>> doomed;
  doomed.swap(pivots);
  for (tav_wptr<tav_pivot>& p : doomed) delete p.get_or_null();
}

// The memo is keyed by mapped time alone, so its values are stale once a pivot or the curve type
// changes.
void tav_splinecontrol::set_dirty() {
  dirty = true;
  memo.clear();
}

// Needed after writing a pivot's x or y directly; otherwise evaluate can return remembered values
// of the old shape.
void tav_splinecontrol::mark_dirty() { set_dirty(); }

// Also resets the curve type to Catmull-Rom. The points are not sorted here, and map_time takes
// the first and last as the ends of the span, so pass them in ascending x.
void tav_splinecontrol::set_points(const std::vector<std::pair<double, double>>& points, int loop) {
  remove_all_pivots();
  curve_type = curve_catmull;
  loop_mode = loop;
  for (const auto& xy : points) {
    tav_pivot* p = append_pivot();
    p->x = static_cast<float>(xy.first);
    p->y = static_cast<float>(xy.second);
  }
  set_dirty();
}

// The samples include the continuation outside the span, which depends on the mode, so they must
// be rebuilt.
void tav_splinecontrol::set_loop_mode(int mode) {
  loop_mode = mode;
  set_dirty();
}

void tav_splinecontrol::set_curve_type(int type) {
  curve_type = type;
  set_dirty();
}

void tav_splinecontrol::set_pivot_flags(uint8_t a, uint8_t b) {
  for (size_t i = 0; i < pivots.size(); ++i) {
    tav_pivot* p = checked(i);
    p->flag_a = a;
    p->flag_b = b;
  }
}

// ---------------------------------------------------------------------------
// Mapping and evaluation

double tav_splinecontrol::map_time(double x) const {
  if (pivots.empty()) throw "Null pointer";
  const tav_pivot* first = checked(0);
  const tav_pivot* last = checked(pivots.size() - 1);
  const double x0 = first->x, x1 = last->x;
  if (x1 <= x0) {
    double sum = 0.0;
    for (size_t i = 0; i < pivots.size(); ++i) sum += checked(i)->y;
    return sum / static_cast<double>(pivots.size());
  }
  // The span is above zero from here on, so the divisions below are defined.
  const double span = static_cast<double>(last->x - first->x);
  switch (loop_mode) {
    case loop_keep:
      if (x <= x0) return 0.0;
      if (x >= x1) return 1.0;
      return (x - x0) / span;
    // Keeps the fraction of a period. For pivots from 0.2 to 0.7, x = 0.95 gives 1.5 and so 0.5.
    // floor rounds down for negative values too: x = 0.1 gives -0.2 and so 0.8.
    case loop_repeat: {
      const double p = x / span - x0 / span;
      return p - std::floor(p);
    }
    // Every other period runs backwards. u grows with the distance from the span's centre and its
    // whole part counts periods. For a span of 0 to 1, x = 1.25 gives u = 1.25, an odd period, and
    // so 1 - 0.25 = 0.75; x = 2.25 gives 0.25.
    case loop_bounce: {
      const double p = x / span - x0 / span;
      const double f = p - std::floor(p);
      const double c = x0 + span / 2;
      const double u = (std::fabs(x - c) + span / 2) / span;
      const long whole = static_cast<long>(u);
      if (whole % 2 == 0) return f;
      // Both ends of the span have u = 1 and f = 0. The left end must stay 0, while the right end
      // becomes 1.
      if (u == 1.0 && x <= c) return f;
      return 1.0 - f;
    }
    default: return x;
  }
}

// t is the position within the span, 0 to 1. Linear and flat turn it back into an x and search the
// pivots; Catmull-Rom uses it over the pivot index, so the pivots' x match the curve only when
// evenly spaced, as resample leaves them.
double tav_splinecontrol::evaluate_uncached(double t) const {
  const size_t n = pivots.size();
  const tav_pivot* first = checked(0);
  const tav_pivot* last = checked(n - 1);
  const double x0 = first->x;
  const double d = static_cast<double>(last->x - first->x) * t + x0;
  switch (curve_type) {
    case curve_linear: {
      if (x0 >= d) return first->y;
      if (d >= last->x) return last->y;
      // Searching from the right ensures that b lies right of d and a does not, so the division
      // below is never by zero, even where pivots share an x.
      for (int j = static_cast<int>(n) - 2; j >= 0; --j) {
        const tav_pivot* a = checked(static_cast<size_t>(j));
        if (d < a->x) continue;
        const tav_pivot* b = checked(static_cast<size_t>(j) + 1);
        const float fraction = static_cast<float>((d - a->x) / (static_cast<double>(b->x) - a->x));
        return a->y + fraction * (b->y - a->y);
      }
      return 0.0;
    }
    // Holds the y of the last pivot at or left of d.
    case curve_flat: {
      if (!(x0 < d)) return first->y;
      for (int j = static_cast<int>(n) - 1; j >= 0; --j) {
        const tav_pivot* a = checked(static_cast<size_t>(j));
        if (d >= a->x) return a->y;
      }
      return 0.0;
    }
    case curve_catmull: {
      std::vector<float> data;
      data.reserve(3 * n);
      for (size_t i = 0; i < n; ++i) {
        const tav_pivot* p = checked(i);
        data.insert(data.end(), {p->x, p->y, 0.0f});
      }
      const t_catmullrom_curve curve(data.data(), static_cast<unsigned>(n), 3);
      const float y = curve.evaluate(static_cast<float>(t)).y;
      // Catmull-Rom can overshoot its points, so the result is held within 0..1.
      return std::min(1.0f, std::max(0.0f, y));
    }
    default: return 0.0;
  }
}

// Looking up by mapped time lets all periods of a repeating curve share their entries.
double tav_splinecontrol::evaluate(double x) {
  const double t = map_time(x);
  auto found = memo.find(t);
  if (found != memo.end()) return found->second;
  const double value = evaluate_uncached(t);
  if (memo.size() >= memo_limit) memo.clear();
  memo.emplace(t, value);
  return value;
}

// Gives a multiple of 15 from 60 to 4095; narrower spans get more. A span of 1 gives 16, raised to
// 64, so 60; a span of 0.1 gives 160, so 150. A zero span divides to infinity and takes the upper
// limit.
int tav_splinecontrol::interval_count(float span) {
  const double q = 16.0 / static_cast<double>(span);
  if (q > 4096.0 || std::isnan(q)) return 4095;
  return 15 * static_cast<int>(std::floor(std::max(64.0, q) / 15.0));
}

void tav_splinecontrol::resample() {
  dirty = false;
  // One pivot would make the step below divide by zero. The old samples stay in this case.
  if (pivots.size() < 2) return;
  // The pivots move below, so remembered values must go before evaluate runs again.
  memo.clear();
  tav_pivot* first = checked(0);
  tav_pivot* last = checked(pivots.size() - 1);
  const float span = last->x - first->x;
  const double step = static_cast<double>(span) / static_cast<double>(pivots.size() - 1);
  double position = first->x;
  for (size_t i = 1; i < pivots.size(); ++i) {
    position += step;
    // Only x changes: five pivots from 0 to 1 land at 0, 0.25, 0.5, 0.75 and 1, each keeping its
    // y.
    checked(i)->x = static_cast<float>(position);
  }
  const int n = interval_count(span);
  samples.clear();
  samples.reserve(5 * static_cast<size_t>(n + 1));
  const float dt = 1.0f / static_cast<float>(n);
  const float lo = std::min(first->x, last->x), hi = std::max(first->x, last->x);
  float t = 0.0f;
  // t covers the control's whole width, not just the span, so the loop continuation is sampled
  // too. Each point is five floats: x, y and a colour whose blue is 0 inside the span.
  for (int j = 0; j <= n; ++j) {
    const bool inside = lo <= t && t <= hi;
    samples.insert(samples.end(), {t, static_cast<float>(evaluate(t)), 1.0f, 1.0f, inside ? 0.0f : 1.0f});
    t += dt;
  }
}

tav_wptr<tav_widget> tav_splinecontrol::resolve_pivot_child(wxStringTokenizer& tokens) {
  if (!tokens.HasMoreTokens()) return tav_wptr<tav_widget>();
  const std::string number(tokens.GetNextToken().utf8_str());
  // At most nine digits are accepted, so strtol cannot overflow a long.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9)
    return tav_wptr<tav_widget>();
  const long n = std::strtol(number.c_str(), nullptr, 10);
  // Pivot numbers start at 1 in the address.
  if (n < 1 || n > static_cast<long>(pivots.size())) return tav_wptr<tav_widget>();
  const std::string child_name(tokens.HasMoreTokens() ? tokens.GetNextToken().utf8_str() : "");
  tav_pivot* p = pivots[static_cast<size_t>(n - 1)].get_or_null();
  if (p == nullptr) return tav_wptr<tav_widget>();
  tav_wptr<tav_widget> child = p->find_child(child_name);
  // The caller may write through the child without the curve noticing, so the curve counts as
  // changed already.
  if (child) set_dirty();
  return child;
}

// ---------------------------------------------------------------------------
// XML

void tav_splinecontrol::save_xml(TiXmlElement* parent) {
  TiXmlElement element("SplineCurve");
  for (size_t i = 0; i < pivots.size(); ++i) checked(i)->save_xml(&element);
  // TinyXML inserts a copy, so the local element may go out of scope. A lost pivot throws before
  // this, leaving the parent unchanged.
  parent->InsertEndChild(element);
}

void tav_splinecontrol::load_xml(TiXmlElement* element, int context) {
  if (element == nullptr) return;
  TiXmlElement* curve = element->FirstChildElement("SplineCurve");
  if (curve == nullptr) return;
  // The new list is built aside; the old pivots go only once it is whole.
  std::vector<tav_wptr<tav_pivot>> loaded;
  auto discard = [&loaded] {
    for (tav_wptr<tav_pivot>& p : loaded) delete p.get_or_null();
  };
  try {
    for (TiXmlElement* e = curve->FirstChildElement("Pivot"); e != nullptr; e = e->NextSiblingElement()) {
      tav_pivot* p = make_pivot();
      // Stored before loading, so that discard also frees a pivot whose load throws.
      loaded.emplace_back(p);
      p->load_xml(e, context);
      // A NaN or infinite coordinate would spoil the span and every value computed from it. The
      // thrown string ends up in the catch-all below.
      if (!std::isfinite(p->x) || !std::isfinite(p->y)) throw "Cannot load animation curve";
    }
  } catch (const std::exception& e) {
    discard();
    report_error(e.what());
    return;
  } catch (...) {
    discard();
    report_error("Cannot load animation curve");
    return;
  }
  remove_all_pivots();
  pivots.swap(loaded);
  set_dirty();
}
