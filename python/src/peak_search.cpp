// The peak search of peak_search.h.
//
// Within the grid, the parabola through ln C at the grid's largest value
// C(t_i) and its two neighbours gives a first guess x0 at the peak, and its
// curvature a Newton step x1 from there on the logarithmic derivative
// h = C'/C, then a secant step x2 through both.  Once two of these differ in
// sign they are the bracket; else the neighbouring grid time on the side h
// points to closes it.  At an end of the grid, or
// where a neighbour is 0, the engine's time derivative C'(t_i) says on which
// side of t_i the peak lies, and the neighbouring grid time on that side
// closes the bracket [a, b] over which h changes sign (h is smooth where C spans
// hundreds of decades, as between the front and the tail of a coarse grid,
// where C' itself would make a secant useless).  Its root is found by the
// secant method through the last two points, kept inside the bracket (each
// new point replaces the end of the same sign): a secant step that leaves
// the bracket, or is not below half the step before the last, is replaced by
// bisection, so that the search converges superlinearly on a smooth peak and
// never much slower than bisection.  An end where C underflows to 0 (before
// the front, far in a tail) has no logarithmic derivative: the search
// bisects until both ends have one, and a new time where C is 0 replaces the
// end of smaller C.
//
// The search stops at a point where C' is within the engine's own error
// estimate of 0, or h is exactly 0, or the step is below PeakTimeRelative of
// the time: the peak is that point, its value from the same evaluation.
// Near the peak C ~ C* - a (t - t*)^2 / 2, so an error e in C' moves the
// root by e / a: with the engine's derivative right to about 1e-12 of C / t,
// the time is right to about 1e-12 of the peak's width, and the value to the
// engine's accuracy.  After MaxPeakSteps evaluations the peak is the largest
// value seen.
//
// The peak stays at the grid's largest value when that is at an end of the
// grid and the curve still rises (or falls) out of it, when the derivative
// is 0 there, when the two ends of the bracket do not differ in sign
// (several extrema within one grid step), and when the engine refuses a
// time.
//
// A member of a decay chain is searched alike, on the member's values and a
// time derivative of its own: the engine's decay-chain entry has no
// derivative cheaper than every parameter's, so C' is the central
// difference over t +- h, h = MemberStep t, extrapolated with the one over
// t +- h/2 (Richardson: error of order h^4), from one call at the five
// times.  Near a peak of width w its error is about (h/w)^4 + e w/h of C/w,
// e the values' true relative error (about 1e-15 to 1e-13), so the time is
// right to about 1e-10 of w for w down to a few percent of t, the value to
// the engine's accuracy.  A slope within MemberFlatShare of the two
// differences' gap counts as 0; the values' error estimates, bounds far
// above their true errors, are not used there: over h they would stop the
// search some 1e-8 of a broad peak's width short.
#include "peak_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "velk.h"

namespace velk_python {
namespace {

constexpr double Slow = 0.5;  // a secant step must be below this share of the step before last

// The chain at one time: its value, its logarithmic derivative (absent where
// the value is 0) and whether the derivative is 0 within its error.
struct Point {
  double time = 0.0;
  double value = 0.0;
  double logSlope = 0.0;
  bool hasLogSlope = false;
  bool flat = false;
};

struct Peak {
  double value;
  double time;
};

// A member's difference step, relative to the time, and the share of the
// two differences' gap below which its slope counts as 0.
constexpr double MemberStep = 1e-4;
constexpr double MemberFlatShare = 1e-3;
constexpr int MaxMembers = 10;  // of a decay chain (velk.h)

// One row's search; `scratch` holds two rows of the engine's derivatives
// with respect to the path list's elements, which the search does not use.
// With `member` >= 0 the row is a decay chain and the search follows that
// member (from 0).
class RowSearch {
 public:
  RowSearch(const double* list, int length, double tolerance, double* scratch, int member = -1)
      : list_(list), length_(length), tolerance_(tolerance), gradients_(scratch),
        gradientErrors_(scratch ? scratch + length : nullptr), member_(member) {}

  Peak Find(const double* times, int64_t count, const double* values);

 private:
  bool Evaluate(double time, Point* point);
  bool EvaluateMember(double time, Point* point);
  bool FromParabola(const double* times, const double* values, int64_t i, Peak best,
                    Peak* peak);
  Peak Root(Point first, Point second, Point previous, Point last, Peak best);

  const double* list_;
  int length_;
  double tolerance_;
  double* gradients_;
  double* gradientErrors_;
  int member_;
};

// False when the engine refuses the time or gives no finite value there.
bool RowSearch::Evaluate(double time, Point* point) {
  if (member_ >= 0) return EvaluateMember(time, point);
  double value, error, slope, slopeError;
  const int status = velk_evaluate_gradient(list_, length_, &time, 1, tolerance_, &value, &error,
                                            gradients_, gradientErrors_, &slope,
                                            &slopeError);
  if (status < 0 || !std::isfinite(value) || !std::isfinite(slope)) return false;
  point->time = time;
  point->value = value;
  point->hasLogSlope = value > 0.0;
  point->logSlope = point->hasLogSlope ? slope / value : 0.0;
  point->flat = slope == 0.0 || std::fabs(slope) <= slopeError;
  return true;
}

// The member's value and its extrapolated central difference (above).
bool RowSearch::EvaluateMember(double time, Point* point) {
  const double h = MemberStep * time;
  const double at[5] = {time - h, time - 0.5 * h, time, time + 0.5 * h, time + h};
  double values[5 * MaxMembers], errors[5 * MaxMembers];
  if (velk_evaluate_decay_chain(list_, length_, at, 5, tolerance_, values, errors) < 0) return false;
  const double* v = values + 5 * member_;
  for (int k = 0; k < 5; ++k)
    if (!std::isfinite(v[k])) return false;
  const double wide = (v[4] - v[0]) / (2.0 * h), narrow = (v[3] - v[1]) / h;
  const double slope = (4.0 * narrow - wide) / 3.0;
  point->time = time;
  point->value = v[2];
  point->hasLogSlope = v[2] > 0.0;
  point->logSlope = point->hasLogSlope ? slope / v[2] : 0.0;
  point->flat = slope == 0.0 || std::fabs(slope) <= MemberFlatShare * std::fabs(narrow - wide);
  return true;
}

// Whether C rises at `point`; at a zero value, the opposite of the bracket's
// other end.
bool Rising(const Point& point, const Point& other) {
  if (!point.hasLogSlope) return !(other.hasLogSlope && other.logSlope > 0.0);
  return point.logSlope > 0.0;
}

// The peak within the bracket whose ends' logarithmic derivatives differ in
// sign, the secant starting from the points previous and last; `best` is the
// largest value seen.
Peak RowSearch::Root(Point first, Point second, Point previous, Point last, Peak best) {
  if ((!first.hasLogSlope && !second.hasLogSlope) ||
      Rising(first, second) == Rising(second, first))
    return best;
  double stepBeforeLast = std::fabs(second.time - first.time), lastStep = stepBeforeLast;
  for (int step = 0; step < MaxPeakSteps; ++step) {
    const double a = std::min(first.time, second.time), b = std::max(first.time, second.time);
    double x = 0.0;
    bool secant = false;
    if (previous.hasLogSlope && last.hasLogSlope && previous.logSlope != last.logSlope) {
      x = last.time - last.logSlope * (last.time - previous.time) /
                          (last.logSlope - previous.logSlope);
      secant = a < x && x < b && std::fabs(x - last.time) <= Slow * stepBeforeLast;
    }
    if (!secant) {
      x = 0.5 * (a + b);
      if (!(a < x && x < b)) return {last.value, last.time};  // one rounding wide
    }
    stepBeforeLast = lastStep;
    lastStep = std::fabs(x - last.time);
    Point point;
    if (!Evaluate(x, &point)) return best;
    if (point.value > best.value) best = {point.value, x};
    if (point.flat || (point.hasLogSlope && point.logSlope == 0.0)) return {point.value, x};
    const bool replacesFirst = point.hasLogSlope
                                   ? (point.logSlope > 0.0) == Rising(first, second)
                                   : first.value < second.value;  // underflow
    (replacesFirst ? first : second) = point;
    previous = last;
    last = point;
    if (lastStep <= PeakTimeRelative * std::fabs(x)) return {point.value, x};
  }
  return best;
}

// The search from the parabola through ln C at grid times i - 1, i and
// i + 1; false when the parabola gives no guess within them (the search then
// starts from the grid), else the peak in `peak`.
bool RowSearch::FromParabola(const double* times, const double* values, int64_t i, Peak best,
                             Peak* peak) {
  const double t0 = times[i - 1], t1 = times[i], t2 = times[i + 1];
  const double y0 = std::log(values[i - 1]), y1 = std::log(values[i]);
  const double y2 = std::log(values[i + 1]);
  const double slope01 = (y1 - y0) / (t1 - t0), slope12 = (y2 - y1) / (t2 - t1);
  const double curvature = (slope12 - slope01) / (t2 - t0);  // half of (ln C)''
  if (!(curvature < 0.0) || !std::isfinite(curvature)) return false;
  const double x0 = 0.5 * (t0 + t1) - slope01 / (2.0 * curvature);
  if (!(t0 < x0 && x0 < t2)) return false;
  Point p0;
  if (!Evaluate(x0, &p0)) {
    *peak = best;
    return true;
  }
  if (p0.value > best.value) best = {p0.value, x0};
  if (p0.flat || (p0.hasLogSlope && p0.logSlope == 0.0)) {
    *peak = {p0.value, x0};
    return true;
  }
  if (!p0.hasLogSlope) return false;
  const double far = p0.logSlope > 0.0 ? t2 : t0;  // the grid's end of the bracket
  double x1 = x0 - p0.logSlope / (2.0 * curvature);
  if (!(std::min(x0, far) < x1 && x1 < std::max(x0, far))) x1 = 0.5 * (x0 + far);
  Point p1;
  if (!Evaluate(x1, &p1)) {
    *peak = best;
    return true;
  }
  if (p1.value > best.value) best = {p1.value, x1};
  if (p1.flat || (p1.hasLogSlope && p1.logSlope == 0.0)) {
    *peak = {p1.value, x1};
    return true;
  }
  // Up to two steps towards the peak before the grid's end is needed: the
  // Newton step, then a secant step through x0 and x1.
  for (int step = 0; step < 2; ++step) {
    if (!p1.hasLogSlope) break;
    if ((p1.logSlope > 0.0) != (p0.logSlope > 0.0)) {
      *peak = Root(p0, p1, p0, p1, best);
      return true;
    }
    if (step == 1 || p0.logSlope == p1.logSlope) break;
    const double x2 = p1.time - p1.logSlope * (p1.time - p0.time) / (p1.logSlope - p0.logSlope);
    if (!(std::min(p1.time, far) < x2 && x2 < std::max(p1.time, far))) break;
    Point p2;
    if (!Evaluate(x2, &p2)) {
      *peak = best;
      return true;
    }
    if (p2.value > best.value) best = {p2.value, x2};
    if (p2.flat || (p2.hasLogSlope && p2.logSlope == 0.0)) {
      *peak = {p2.value, x2};
      return true;
    }
    p0 = p1;
    p1 = p2;
  }
  Point end;
  if (!Evaluate(far, &end)) {
    *peak = best;
    return true;
  }
  *peak = Root(p1, end, p0, p1, best);
  return true;
}

Peak RowSearch::Find(const double* times, int64_t count, const double* values) {
  const int64_t i = std::max_element(values, values + count) - values;
  const Peak best{values[i], times[i]};
  Peak peak;
  if (i > 0 && i + 1 < count && values[i - 1] > 0.0 && values[i + 1] > 0.0 &&
      FromParabola(times, values, i, best, &peak))
    return peak;
  Point here;
  if (!Evaluate(times[i], &here) || here.flat || !here.hasLogSlope) return best;
  const int64_t j = here.logSlope > 0.0 ? i + 1 : i - 1;
  if (j < 0 || j >= count) return best;  // still rising (falling) out of the grid
  Point there;
  if (!Evaluate(times[j], &there)) return best;
  return Root(there, here, there, here, best);
}

}  // namespace

void FindMemberPeaks(const double* rows, int64_t rowCount, int64_t stride, int members,
                     const double* times, int64_t count, const double* values, double tolerance,
                     int threads, double* peakValue, double* peakTime) {
  const int64_t searches = rowCount * members;
  if (searches <= 0) return;
  const int64_t workers = std::min<int64_t>(std::max(threads, 1), searches);
  std::atomic<int64_t> next{0};
  const auto work = [&]() {
    for (int64_t k = next++; k < searches; k = next++) {
      const int64_t r = k / members;
      const int member = static_cast<int>(k % members);
      RowSearch search(rows + r * stride, static_cast<int>(stride), tolerance, nullptr, member);
      const Peak peak = search.Find(times, count, values + k * count);
      peakValue[k] = peak.value;
      peakTime[k] = peak.time;
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<size_t>(workers - 1));
    for (int64_t w = 1; w < workers; ++w) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // Threads the system will not give: the searches go to those that started.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

void FindPeaks(const double* rows, int64_t rowCount, int64_t stride, const int32_t* lengths,
               const double* times, int64_t count, const double* values, double tolerance,
               int threads, double* peakValue, double* peakTime) {
  if (rowCount <= 0) return;
  const int64_t workers = std::min<int64_t>(std::max(threads, 1), rowCount);
  std::vector<double> scratch(static_cast<size_t>(workers * 2 * stride));  // before any thread
  std::atomic<int64_t> next{0};
  const auto work = [&](int64_t worker) {
    double* own = scratch.data() + worker * 2 * stride;
    for (int64_t r = next++; r < rowCount; r = next++) {
      const int length = lengths ? lengths[r] : static_cast<int>(stride);
      RowSearch search(rows + r * stride, length, tolerance, own);
      const Peak peak = search.Find(times, count, values + r * count);
      peakValue[r] = peak.value;
      peakTime[r] = peak.time;
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<size_t>(workers - 1));
    for (int64_t k = 1; k < workers; ++k) helpers.emplace_back(work, k);
  } catch (const std::exception&) {
    // Threads (or memory) the system will not give: the rows go to those that started.
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace velk_python
