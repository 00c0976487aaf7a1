/*
 * Runs the contour sum at N and 2N nodes with three methods for a list of times, judges how far
 * the results can be relied on, and puts the judgement into words. CheckAccuracy works in two
 * passes: the first evaluates the chain and fixes an estimate per time, the second compares
 * differences with the peak of those estimates, so it cannot start before the first has finished.
 * GrowthOnLeftArm supplies the growth exponent that decides the steep-front verdict without
 * looking at the computed values. Summary then groups the finished checks by verdict and turns
 * them into lines of advice.
 */
#include "accuracy_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "velk_eng.h"

namespace velk_tool {

// The order matters: CheckAccuracy takes index 0, Direct, as the reference for the N against 2N
// and closed-form comparisons.
const Method AllMethods[MethodCount] = {Method::Direct, Method::Forward, Method::Backward};

namespace {

// Parameters of one dispersive leg, reduced once so that GrowthAt needs no chain lookups. Length
// 100 with dispersivity, retardation and velocity 1 and no decay gives halfPeclet 50 and rootSlope
// 4.
struct LegShape {
  double halfPeclet;  // P = L / (2 alpha)
  double rootSlope;   // 4 alpha R / v: z(s) = 1 + rootSlope (s + mu)
  double decay;       // mu
  int number;
};

// Growth exponent at a real s <= 0.
double GrowthAt(const std::vector<LegShape>& legs, double s, double tau) {
  double sum = s * tau;
  for (const LegShape& leg : legs) {
    const double z = 1.0 + leg.rootSlope * (s + leg.decay);
    // A negative z has a purely imaginary root whose real part is 0, so the leg then contributes
    // its full halfPeclet.
    sum += leg.halfPeclet * (1.0 - (z > 0.0 ? std::sqrt(z) : 0.0));
  }
  return sum;
}

std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

// "at 1 time (t = 10)", "at 7 times (t = 2 to 14)".
std::string AtTimes(const std::vector<const TimeCheck*>& checks) {
  // Needs a non-empty list, since front() and back() are read; Summary tests for that before
  // calling. The range shown is the first and last entry in report order, not a computed minimum
  // and maximum.
  char text[96];
  if (checks.size() == 1)
    std::snprintf(text, sizeof text, "at 1 time (t = %g)", checks.front()->time);
  else
    std::snprintf(text, sizeof text, "at %zu times (t = %g to %g)", checks.size(),
                  checks.front()->time, checks.back()->time);
  return text;
}

double Relative(double error, double reference) {
  // Zero error counts as exact even against a zero reference. A nonzero error against zero becomes
  // infinity, which exceeds any finite bound instead of dividing by zero.
  if (error == 0.0) return 0.0;
  const double scale = std::fabs(reference);
  return scale > 0.0 ? error / scale : std::numeric_limits<double>::infinity();
}

}  // namespace

// Tries s = 0 and the point where each leg's root argument reaches zero, and keeps the largest
// exponent. For one leg with halfPeclet 50, rootSlope 4, no decay and tau 100, s = 0 gives 0 and
// the crossing at -0.25 gives 50 - 25 = 25, which just reaches SteepFrontGrowth.
LeftArmGrowth GrowthOnLeftArm(const Chain& chain, double time) {
  const double tau = time - chain.SourceStart();
  LeftArmGrowth growth{-std::numeric_limits<double>::infinity(), 0};
  // Written as a negation so that a NaN tau also returns here. The exponent of -infinity can never
  // pass the steep-front test.
  if (!(tau > 0.0)) return growth;
  std::vector<LegShape> legs;
  for (const Record& record : chain.records) {
    if (record.kind != RecordKind::Dispersive) continue;
    const double alpha = chain.Parameter(record, "dispersivity");
    if (!(alpha > 0.0)) continue;  // the contour refuses such a leg anyway
    legs.push_back({chain.Parameter(record, "length") / (alpha + alpha),
                    4.0 * alpha * chain.Parameter(record, "retardation") /
                        chain.Parameter(record, "velocity"),
                    chain.Parameter(record, "decay"), record.number});
  }
  if (legs.empty()) return growth;
  growth.exponent = GrowthAt(legs, 0.0, tau);
  for (const LegShape& leg : legs) {
    // Solves 1 + rootSlope (s + decay) = 0 for s.
    const double crossing = -1.0 / leg.rootSlope - leg.decay;
    const double exponent = GrowthAt(legs, crossing, tau);
    // The strict comparison keeps s = 0, or the earlier record, on a tie.
    if (exponent > growth.exponent) growth = {exponent, leg.number};
  }
  return growth;
}

// Defined by exclusion, so a verdict added to the enum counts as a warning until it is listed
// here.
bool IsWarning(Verdict verdict) {
  return verdict != Verdict::Ok && verdict != Verdict::TailOk;
}

std::string VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::TailOk: return "ok-tail";
    case Verdict::NoContourValue: return "no-contour-value";
    case Verdict::SteepFront: return "steep-front";
    case Verdict::NotConverged: return "not-converged";
    case Verdict::MethodsDisagree: return "methods-disagree";
    case Verdict::ClosedFormDiffers: return "closed-form-differs";
  }
  return "ok";
}

CheckReport CheckAccuracy(const Chain& chain, const std::vector<double>& times,
                          const ContourSettings& settings, double tolerance) {
  CheckReport report;
  report.settings = settings;
  report.tolerance = tolerance;
  ContourSettings closed = settings;
  // Zero terms requests the closed form in place of a contour sum.
  closed.terms = 0;

  for (double time : times) {
    TimeCheck check;
    check.time = time;
    bool special = false;
    for (int m = 0; m < MethodCount; ++m)
      for (int k = 0; k < 2; ++k) {
        ContourSettings run = settings;
        run.method = AllMethods[m];
        // k = 0 runs N nodes and k = 1 runs 2N, so 16 terms give runs of 16 and 32.
        run.terms = settings.terms * (k + 1);
        check.contour[m][k] = EvaluateAt(chain, time, run);
        special = special || IsSpecialResult(check.contour[m][k]);
      }
    check.closedForm = EvaluateAt(chain, time, closed);
    check.closedFormApplies = check.closedForm != VELK_CLOSED_FORM_UNSUPPORTED;
    check.growth = GrowthOnLeftArm(chain, time);

    const double atN = check.contour[0][0];
    const double at2N = check.contour[0][1];
    // One special result among the six runs is enough to skip the arithmetic below, because a
    // special code is not a concentration to subtract. The spread and error fields keep their zero
    // defaults here, which says nothing about accuracy.
    if (special) {
      check.verdict = Verdict::NoContourValue;
      check.estimate = check.closedFormApplies ? check.closedForm : atN;
      report.times.push_back(check);
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      // The three rows are written out by hand, so a change of MethodCount must be carried through
      // here too.
      const double* column[MethodCount] = {&check.contour[0][k], &check.contour[1][k],
                                           &check.contour[2][k]};
      const double low = std::min({*column[0], *column[1], *column[2]});
      const double high = std::max({*column[0], *column[1], *column[2]});
      check.methodSpread = std::max(check.methodSpread, high - low);
    }
    check.termChange = std::fabs(at2N - atN);
    if (check.closedFormApplies) check.closedFormGap = std::fabs(atN - check.closedForm);
    check.errorEstimate = std::max(check.methodSpread, check.termChange);
    const bool steep = check.growth.exponent >= SteepFrontGrowth;
    // On a steep front even the 2N value is suspect, so the closed form replaces it where there is
    // one; otherwise the 2N value stands in and the verdict carries the caution.
    check.estimate = (steep && check.closedFormApplies) ? check.closedForm : at2N;
    check.relativeError = Relative(check.errorEstimate, check.estimate);
    if (steep) check.verdict = Verdict::SteepFront;
    report.times.push_back(check);
  }

  // The peak needs every estimate, hence the separate loop. Infinite, NaN, zero and negative
  // estimates are left out, so the peak stays 0 if no positive one exists.
  for (const TimeCheck& check : report.times)
    if (std::isfinite(check.estimate) && check.estimate > 0.0)
      report.peak = std::max(report.peak, check.estimate);
  for (TimeCheck& check : report.times) {
    if (check.verdict != Verdict::Ok) continue;  // decided above
    // A difference counts when it is beyond the tolerance both against the
    // value itself and against the curve's peak (else it is in the tail).
    auto beyond = [&](double difference, double bound) {
      // With tolerance 1e-6, peak 1 and estimate 1e-4, a difference of 1e-9 is 1e-5 relative but
      // below 1e-6 of the peak, so it does not count. With a peak of 0 the second test just asks
      // for a nonzero difference.
      return Relative(difference, check.estimate) > bound && difference > bound * report.peak;
    };
    // The closed form has limited accuracy of its own, so a tolerance of 1e-9 is still compared at
    // 1e-6 here, while 1e-3 stays 1e-3.
    const double closedBound = std::max(tolerance, ClosedFormAccuracy);
    if (beyond(check.termChange, tolerance)) {
      check.verdict = Verdict::NotConverged;  // more nodes is the first remedy
    } else if (beyond(check.methodSpread, tolerance)) {
      check.verdict = Verdict::MethodsDisagree;
    } else if (check.closedFormApplies && beyond(check.closedFormGap, closedBound)) {
      check.verdict = Verdict::ClosedFormDiffers;
    } else if (check.relativeError > tolerance) {
      // Reached when the method spread or term change is large relative to the value but small
      // against the peak. The closed-form gap is not part of relativeError, so it cannot lead
      // here.
      check.verdict = Verdict::TailOk;
    }
  }
  return report;
}

std::vector<std::string> Summary(const Chain& chain, const CheckReport& report) {
  std::vector<std::string> lines;
  const int n = report.settings.terms;
  // Returns pointers into report.times in report order; they stay valid because the report is not
  // modified here.
  auto having = [&](Verdict verdict) {
    std::vector<const TimeCheck*> found;
    for (const TimeCheck& check : report.times)
      if (check.verdict == verdict) found.push_back(&check);
    return found;
  };
  // The member pointer selects which difference to scale by the estimate, so one helper serves
  // three warnings.
  auto largestRelative = [](const std::vector<const TimeCheck*>& checks, double TimeCheck::*part) {
    double largest = 0.0;
    for (const TimeCheck* check : checks)
      largest = std::max(largest, Relative(check->*part, check->estimate));
    return largest;
  };
  std::size_t warnings = 0;
  for (const TimeCheck& check : report.times) warnings += IsWarning(check.verdict) ? 1 : 0;
  const std::size_t tail = having(Verdict::TailOk).size();

  // Shared by all messages below, so its content is copied into a string before the next use;
  // snprintf cuts a longer message at 511 characters.
  char text[512];
  if (warnings == 0) {
    std::snprintf(text, sizeof text, "N = %d is accurate to %g at all %zu times", n,
                  report.tolerance, report.times.size());
    std::string line = text;
    if (tail > 0) {
      std::snprintf(text, sizeof text,
                    " (%zu in the tail, where it is accurate to %g of the peak %.6g)", tail,
                    report.tolerance, report.peak);
      line += text;
    }
    lines.push_back(line + ".");
    return lines;
  }
  std::snprintf(text, sizeof text, "%zu of %zu times need attention (tolerance %g).", warnings,
                report.times.size(), report.tolerance);
  lines.push_back(text);

  const auto steep = having(Verdict::SteepFront);
  if (!steep.empty()) {
    // Names the leg with the largest growth over all steep times. Number 0 means s = 0 gave the
    // maximum, and the general wording is then used if no record matches.
    int leg = 0;
    double growth = 0.0;
    for (const TimeCheck* check : steep)
      if (check->growth.exponent > growth) {
        growth = check->growth.exponent;
        leg = check->growth.legNumber;
      }
    std::string which = "a dispersive leg";
    for (const Record& record : chain.records)
      if (record.number == leg) {
        std::snprintf(text, sizeof text, "record %d (dispersive leg, Pe = L/alpha = %.4g)",
                      record.number, PecletNumber(chain, record));
        which = text;
      }
    lines.push_back("WARNING: steep front " + AtTimes(steep) + ": " + which +
                    " makes the contour sum unreliable before and at its front at any N. Its "
                    "transfer function grows like e^(Pe/2) on the contour's left arm, and the "
                    "three methods share the same nodes, so they can agree on a wrong value.");
    const TimeCheck& first = *steep.front();
    if (first.closedFormApplies)
      lines.push_back("  This chain has a closed form: it is the value to trust at these times "
                      "(velk eval --closed-form); the estimate column shows it.");
    else
      lines.push_back("  This chain has no closed form: treat the values at these times as "
                      "unknown.");
  }
  const auto notConverged = having(Verdict::NotConverged);
  if (!notConverged.empty()) {
    // The temporary strings from Short and AtTimes live until the end of this full call, which
    // keeps their c_str() pointers valid.
    std::snprintf(text, sizeof text,
                  "WARNING: N = %d and N = %d differ by up to %s (relative) %s: raise --terms.",
                  n, 2 * n, Short(largestRelative(notConverged, &TimeCheck::termChange)).c_str(),
                  AtTimes(notConverged).c_str());
    lines.push_back(text);
  }
  const auto disagree = having(Verdict::MethodsDisagree);
  if (!disagree.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: the three methods differ by up to %s (relative) %s: rounding in the "
                  "contour sum limits the accuracy there.",
                  Short(largestRelative(disagree, &TimeCheck::methodSpread)).c_str(),
                  AtTimes(disagree).c_str());
    lines.push_back(text);
  }
  const auto differs = having(Verdict::ClosedFormDiffers);
  if (!differs.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: the contour and the closed form differ by up to %s (relative) %s while "
                  "N and 2N agree: the contour may agree with itself on a wrong value; prefer "
                  "the closed form there.",
                  Short(largestRelative(differs, &TimeCheck::closedFormGap)).c_str(),
                  AtTimes(differs).c_str());
    lines.push_back(text);
  }
  const auto noValue = having(Verdict::NoContourValue);
  if (!noValue.empty()) {
    const TimeCheck& first = *noValue.front();
    // The first run may hold an ordinary value while another is special, so all six are searched;
    // the last special one found supplies the words.
    double special = first.contour[0][0];
    for (int m = 0; m < MethodCount; ++m)
      for (int k = 0; k < 2; ++k)
        if (IsSpecialResult(first.contour[m][k])) special = first.contour[m][k];
    lines.push_back("WARNING: the contour gives no value " + AtTimes(noValue) + ": " +
                    SpecialResultWords(special) +
                    (first.closedFormApplies ? "; the closed form gives one (the estimate column)."
                                             : "."));
  }
  return lines;
}

}  // namespace velk_tool
