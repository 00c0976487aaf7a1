/*
 * Compares the contour sums of the drop-in library with the accurate engine at each time and
 * explains where and why they miss. CheckAccuracy runs each contour method at N and 2N terms, adds
 * the closed form and the growth estimate of GrowthOnLeftArm, and then judges each time in a
 * second pass, because the verdict needs the peak of the whole curve. Judge turns those numbers
 * into one verdict per time, taking the first cause that applies. Summary groups the times by
 * verdict and writes a sentence or more for each group, so it must be given a finished report.
 */
#include "evaluation/accuracy_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "evaluation/accurate_evaluation.h"
#include "input/input_error.h"
#include "input/number_text.h"
#include "input/option_ranges.h"
#include "velk_eng.h"

namespace velk_tool {


namespace {

// The constants of one dispersive leg, worked out once so that the growth at any s costs a single
// square root per leg.
struct LegShape {
  double halfPeclet;  // P = L / (2 alpha)
  double rootSlope;   // 4 alpha R / v: z(s) = 1 + rootSlope (s + mu)
  double decay;       // mu
  int index;          // of the leg's record
};

// Growth exponent at a real s <= 0.
double GrowthAt(const std::vector<LegShape>& legs, double s, double tau) {
  double sum = s * tau;
  for (const LegShape& leg : legs) {
    // Where z is negative its root is purely imaginary and has no real part, so the leg
    // contributes its whole halfPeclet. That is the most a leg can add; for positive z the
    // contribution falls as s rises.
    const double z = 1.0 + leg.rootSlope * (s + leg.decay);
    sum += leg.halfPeclet * (1.0 - (z > 0.0 ? std::sqrt(z) : 0.0));
  }
  return sum;
}

std::string Short(double value) { return Significant(value, 2); }

// "at 1 time (t = 10)", "at 7 times (t = 2 to 14)".
std::string AtTimes(const std::vector<const TimeCheck*>& checks) {
  // The list must not be empty, since its first and last entries are read; the callers in Summary
  // check that. The two ends are taken in the order of the times as given.
  char text[96];
  if (checks.size() == 1)
    std::snprintf(text, sizeof text, "at 1 time (t = %g)", checks.front()->time);
  else
    std::snprintf(text, sizeof text, "at %zu times (t = %g to %g)", checks.size(),
                  checks.front()->time, checks.back()->time);
  return text;
}

// The test for a zero error comes first so that an exact match with a reference of 0 counts as no
// miss instead of 0/0. Any other error against 0 is infinitely large in relative terms. An error
// of 0.02 against 2 gives 0.01.
double Relative(double error, double reference) {
  if (error == 0.0) return 0.0;
  const double scale = std::fabs(reference);
  return scale > 0.0 ? error / scale : std::numeric_limits<double>::infinity();
}

}  // namespace

LeftArmGrowth GrowthOnLeftArm(const Chain& chain, double time) {
  const double tau = time - chain.SourceStart();
  // This start value is also the answer when there is nothing to grow: at or before the start of
  // the source, or without a dispersive leg. Written as a negation, the test also catches a time
  // that is not a number.
  LeftArmGrowth growth{-std::numeric_limits<double>::infinity(), NoLeg};
  if (!(tau > 0.0)) return growth;
  std::vector<LegShape> legs;
  for (const Record& record : chain.records) {
    if (record.kind != RecordKind::Dispersive) continue;
    const double alpha = chain.Parameter(record, "dispersivity");
    if (!(alpha > 0.0)) continue;  // the contour refuses such a leg anyway
    // With length 100, dispersivity 1, retardation 1, velocity 1 and no decay, this stores
    // halfPeclet 50 and rootSlope 4.
    legs.push_back({chain.Parameter(record, "length") / (alpha + alpha),
                    4.0 * alpha * chain.Parameter(record, "retardation") /
                        chain.Parameter(record, "velocity"),
                    chain.Parameter(record, "decay"), record.index});
  }
  if (legs.empty()) return growth;
  growth.exponent = GrowthAt(legs, 0.0, tau);
  // Checking s = 0 and each leg's crossing is enough to find the maximum. Between crossings the
  // exponent is linear or convex in s, so it peaks at an end of the interval, and to the left of
  // them all it falls with s because tau is positive.
  for (const LegShape& leg : legs) {
    // Solves z(s) = 0. For the leg with halfPeclet 50, rootSlope 4 and no decay this is s = -0.25;
    // at tau = 20 the exponent there is -5 + 50 = 45, against 0 at s = 0.
    const double crossing = -1.0 / leg.rootSlope - leg.decay;
    const double exponent = GrowthAt(legs, crossing, tau);
    // The leg is recorded only when its crossing beats what was found so far. If s = 0 stays the
    // largest, the index remains NoLeg; on a tie the earlier leg is kept.
    if (exponent > growth.exponent) growth = {exponent, leg.index};
  }
  return growth;
}

// A miss in the tail is no warning: it is large against a tiny value but within the tolerance of
// the curve's peak.
bool IsWarning(Verdict verdict) {
  return verdict != Verdict::Ok && verdict != Verdict::TailOk;
}

std::string VerdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::TailOk: return "ok-tail";
    case Verdict::NoContourValue: return "no-contour-value";
    case Verdict::ReferenceUncertain: return "reference-uncertain";
    case Verdict::SteepFront: return "steep-front";
    case Verdict::NotConverged: return "not-converged";
    case Verdict::MethodsDisagree: return "methods-disagree";
    case Verdict::Inaccurate: return "inaccurate";
  }
  // Reached only by a value that none of the cases names.
  return "ok";
}

// Here k picks the run, 0 for N terms and 1 for 2N, as in every [method][k] table of this code.
// The misses are relative, unlike the absolute differences that Judge works with.
double TimeCheck::WorstMiss(int k) const {
  double worst = 0.0;
  for (int m = 0; m < MethodCount; ++m) worst = std::max(worst, miss[m][k]);
  return worst;
}

namespace {

// The largest |contour - accurate| of the three methods at N (k = 0) or 2N.
double WorstDifference(const TimeCheck& check, int k) {
  double worst = 0.0;
  for (int m = 0; m < MethodCount; ++m)
    worst = std::max(worst, std::fabs(check.contour[m][k] - check.accurate));
  return worst;
}

// The largest difference of the three methods from one another at N or 2N.
double MethodSpread(const TimeCheck& check, int k) {
  // The three methods are written out here while the other loops use MethodCount, so a further
  // method would have to be added in both lines.
  const double low = std::min({check.contour[0][k], check.contour[1][k], check.contour[2][k]});
  const double high = std::max({check.contour[0][k], check.contour[1][k], check.contour[2][k]});
  return high - low;
}

// The order of the tests is the order of blame: the reference, then whether there is a miss at
// all, then a steep leg, too few terms, rounding, and last the contour itself. Moving a test
// changes which advice the user gets.
Verdict Judge(const TimeCheck& check, double tolerance, double peak) {
  // A difference counts when it is beyond the tolerance both against the
  // value itself and against the curve's peak (else it is in the tail).
  auto beyond = [&](double difference) {
    // With tolerance 1e-6, peak 1 and a value of 1e-9, a difference of 1e-8 is ten times the value
    // itself but well within 1e-6 of the peak, so it does not count.
    return !(difference <= tolerance * std::fabs(check.accurate)) &&
           !(difference <= tolerance * peak);
  };
  // Comes first because an uncertain reference can neither convict nor clear the contour values.
  if (beyond(check.accurateError)) return Verdict::ReferenceUncertain;
  const double atN = WorstDifference(check, 0);
  if (!beyond(atN))
    return atN <= tolerance * std::fabs(check.accurate) ? Verdict::Ok : Verdict::TailOk;
  // Asked before convergence: with a steep leg the sum is unreliable at any N, so an improvement
  // at 2N must not lead to the advice to raise the number of terms.
  if (check.growth.exponent >= SteepFrontGrowth) return Verdict::SteepFront;
  const double at2N = WorstDifference(check, 1);
  // Too few terms are the cause if doubling them either brings the miss within the tolerance or
  // shrinks it by at least the factor ConvergenceGain.
  if (!beyond(at2N) || at2N * ConvergenceGain <= atN) return Verdict::NotConverged;
  // More terms did not help. If the methods also differ among themselves, rounding is blamed; if
  // they agree on a wrong value, the fault lies in what they share, which is the last verdict.
  if (beyond(MethodSpread(check, 0)) || beyond(MethodSpread(check, 1)))
    return Verdict::MethodsDisagree;
  return Verdict::Inaccurate;
}

}  // namespace

CheckReport CheckAccuracy(const Chain& chain, const std::vector<double>& times,
                          const ContourSettings& settings, double tolerance) {
  CheckReport report;
  report.settings = settings;
  report.tolerance = tolerance;
  // The reference has to be clearly better than what it judges, so it is asked for a fraction of
  // the tolerance. The minimum keeps it from ever being looser than the engine's default.
  report.referenceTolerance = std::min(AccurateDefaultTolerance, tolerance / ReferenceMargin);
  const AccurateCurve reference = EvaluateAccurately(chain, times, report.referenceTolerance);
  // The same settings with 0 terms ask for the closed form instead of a contour sum.
  ContourSettings closed = settings;
  closed.terms = 0;

  for (std::size_t i = 0; i < times.size(); ++i) {
    TimeCheck check;
    check.time = times[i];
    check.accurate = reference.values[i];
    check.accurateError = reference.errors[i];
    bool special = false;
    for (int m = 0; m < MethodCount; ++m)
      for (int k = 0; k < 2; ++k) {
        ContourSettings run = settings;
        run.method = AllMethods[m].method;
        // N and 2N nodes; N is at most MaxTerms (option_ranges.h), so 2N
        // fits an int, and a larger N is refused here rather than wrapped.
        if (settings.terms > MaxTerms) throw InputError("--terms: at most " + std::to_string(MaxTerms));
        run.terms = settings.terms * (k + 1);
        check.contour[m][k] = EvaluateAt(chain, check.time, run);
        check.miss[m][k] = Relative(std::fabs(check.contour[m][k] - check.accurate), check.accurate);
        // A single special result among the methods at N and 2N is enough to mark the whole time.
        special = special || IsSpecialResult(check.contour[m][k]);
      }
    check.closedForm = EvaluateAt(chain, check.time, closed);
    // The library answers with this marker when it has no closed form for the chain. The miss is
    // then not computed, since the marker is a code and not a value.
    check.closedFormApplies = check.closedForm != VELK_CLOSED_FORM_UNSUPPORTED;
    if (check.closedFormApplies)
      check.closedFormMiss = Relative(std::fabs(check.closedForm - check.accurate), check.accurate);
    check.growth = GrowthOnLeftArm(chain, check.time);
    // Marked now so that the second pass leaves this time alone; Judge would otherwise take the
    // code of a special result for a number and measure its distance from the accurate value.
    if (special) check.verdict = Verdict::NoContourValue;
    report.times.push_back(check);
  }

  // The peak must be complete before the first verdict, because the tail test of every time uses
  // it. Values that are not finite are left out, as an infinite peak would put every miss within
  // the tolerance.
  for (const TimeCheck& check : report.times)
    if (std::isfinite(check.accurate)) report.peak = std::max(report.peak, check.accurate);
  for (TimeCheck& check : report.times)
    if (check.verdict != Verdict::NoContourValue) check.verdict = Judge(check, tolerance, report.peak);
  return report;
}

// The first line gives the overall result. One paragraph follows for each warning verdict that
// occurs, with the times it concerns, and the closed form comes last.
std::vector<std::string> Summary(const Chain& chain, const CheckReport& report) {
  std::vector<std::string> lines;
  const int n = report.settings.terms;
  // The pointers lead into report.times and stay valid as long as the report does. They keep the
  // order of the times, which AtTimes relies on.
  auto having = [&](Verdict verdict) {
    std::vector<const TimeCheck*> found;
    for (const TimeCheck& check : report.times)
      if (check.verdict == verdict) found.push_back(&check);
    return found;
  };
  auto largest = [](const std::vector<const TimeCheck*>& checks, int k) {
    double worst = 0.0;
    for (const TimeCheck* check : checks) worst = std::max(worst, check->WorstMiss(k));
    return worst;
  };
  std::size_t warnings = 0;
  for (const TimeCheck& check : report.times) warnings += IsWarning(check.verdict) ? 1 : 0;
  const std::size_t tail = having(Verdict::TailOk).size();

  char text[512];
  if (warnings == 0) {
    std::snprintf(text, sizeof text, "N = %d is accurate to %g at all %zu times", n,
                  report.tolerance, report.times.size());
    // Copied because the next snprintf writes over the shared buffer.
    std::string line = text;
    if (tail > 0) {
      std::snprintf(text, sizeof text,
                    " (%zu in the tail, where it is accurate to %g of the peak %.6g)", tail,
                    report.tolerance, report.peak);
      line += text;
    }
    lines.push_back(line + ".");
  } else {
    std::snprintf(text, sizeof text,
                  "%zu of %zu times need attention (tolerance %g); the accurate engine (velk eval "
                  "without --faithful) gives the values to trust there.",
                  warnings, report.times.size(), report.tolerance);
    lines.push_back(text);
  }

  const auto steep = having(Verdict::SteepFront);
  if (!steep.empty()) {
    int leg = NoLeg;
    double growth = 0.0;
    // The text names a single leg, the one with the greatest growth over all steep times, even if
    // another leg dominates at some of them.
    for (const TimeCheck* check : steep)
      if (check->growth.exponent > growth) {
        growth = check->growth.exponent;
        leg = check->growth.legIndex;
      }
    // Used as it stands if no record carries the index found. The loop compares the record's own
    // index and not its position in the list.
    std::string which = "a dispersive leg";
    for (const Record& record : chain.records)
      if (record.index == leg) {
        std::snprintf(text, sizeof text, "record %d (dispersive leg, Pe = L/alpha = %.4g)",
                      record.index, PecletNumber(chain, record));
        which = text;
      }
    // The buffer is free again at this point, since the description of the leg has been copied
    // into its own string.
    std::snprintf(text, sizeof text, "up to %s (relative)", Short(largest(steep, 0)).c_str());
    lines.push_back("WARNING: steep front " + AtTimes(steep) + ": the drop-in values miss by " +
                    text + ". " + which +
                    " makes the contour sum unreliable before and at its front at any N. Its "
                    "transfer function grows like e^(Pe/2) on the contour's left arm, and the "
                    "three methods share the same nodes, so they can agree on a wrong value. "
                    "The accurate value is the value to trust there.");
  }
  const auto notConverged = having(Verdict::NotConverged);
  // The message sets both runs side by side, so with N = 12 the user sees the miss at 12 and at 24
  // terms and can judge how far to raise the number.
  if (!notConverged.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: N = %d misses by up to %s (relative) %s, N = %d by up to %s: raise "
                  "--terms.",
                  n, Short(largest(notConverged, 0)).c_str(), AtTimes(notConverged).c_str(), 2 * n,
                  Short(largest(notConverged, 1)).c_str());
    lines.push_back(text);
  }
  const auto disagree = having(Verdict::MethodsDisagree);
  if (!disagree.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: the drop-in values miss by up to %s (relative) %s at N and 2N, and "
                  "the three methods differ from one another: rounding in the contour sum limits "
                  "the accuracy there.",
                  Short(largest(disagree, 0)).c_str(), AtTimes(disagree).c_str());
    lines.push_back(text);
  }
  const auto inaccurate = having(Verdict::Inaccurate);
  if (!inaccurate.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: the drop-in values miss by up to %s (relative) %s, and by up to %s at "
                  "2N = %d: the drop-in library's fixed contour cannot reach the tolerance there "
                  "(its ten-digit pi alone costs about 1.3e-10).",
                  Short(largest(inaccurate, 0)).c_str(), AtTimes(inaccurate).c_str(),
                  Short(largest(inaccurate, 1)).c_str(), 2 * n);
    lines.push_back(text);
  }
  const auto uncertain = having(Verdict::ReferenceUncertain);
  if (!uncertain.empty()) {
    std::snprintf(text, sizeof text,
                  "WARNING: the accurate value's own error estimate misses the tolerance %s: "
                  "the drop-in values cannot be judged to %g there.",
                  AtTimes(uncertain).c_str(), report.tolerance);
    lines.push_back(text);
  }
  const auto noValue = having(Verdict::NoContourValue);
  if (!noValue.empty()) {
    const TimeCheck& first = *noValue.front();
    // The words come from the first affected time. At least one of its results is special, or the
    // verdict would not be set, so the loop replaces this start value; if several are special, the
    // last one found is described.
    double special = first.contour[0][0];
    for (int m = 0; m < MethodCount; ++m)
      for (int k = 0; k < 2; ++k)
        if (IsSpecialResult(first.contour[m][k])) special = first.contour[m][k];
    lines.push_back("WARNING: the contour gives no value " + AtTimes(noValue) + ": " +
                    SpecialResultWords(special) + ".");
  }
  // The closed form is reported apart from the verdicts: its miss has no influence on them, and
  // the largest one is taken over every time at which the form applies. Where it applies nowhere,
  // the line is left out.
  double closedWorst = 0.0;
  bool closedApplies = false;
  for (const TimeCheck& check : report.times)
    if (check.closedFormApplies) {
      closedApplies = true;
      closedWorst = std::max(closedWorst, check.closedFormMiss);
    }
  if (closedApplies) {
    std::snprintf(text, sizeof text,
                  "The closed form (eval --faithful --closed-form) misses by up to %s (relative) "
                  "over these times.",
                  Short(closedWorst).c_str());
    lines.push_back(text);
  }
  return lines;
}

}  // namespace velk_tool
