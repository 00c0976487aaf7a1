#include "decay/member_window.h"

#include <cmath>
#include <limits>

#include "decay/centred_member_transforms.h"
#include "decay/member_transforms.h"
#include "numeric/double_double.h"

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;
// Beyond this many nodes a window is no cheaper than its values alone.
constexpr double MaxDecayWindowNodes = 4000;
// How many times a window may halve its step, as a single value's contour.
constexpr int MaxDecayWindowRefinements = 3;
// A member whose error exceeds the tolerance this many times over, in a
// group of several, is tried again on its own.
constexpr double FarMiss = 1e3;
// The most (member, end) pairs a group plans for.
constexpr int MaxPairs = 2 * MaxDecayMembers;

struct GroupPlan {
  bool usable;
  unsigned passing;  // at the best candidate, the members that passed
  int first, last;   // the members transformed together at each node
  double focus, scale, step;
  // Per member the largest of its pairs' modelled errors of the rule at the
  // step (relative to each pair's value size) and of their sizes' logs; the
  // largest of the pairs' modelled ratios to the rule at twice the step.
  double modelledFine[MaxDecayMembers], logSize[MaxDecayMembers], errorRatio;
  int minimumNodes;
};

int Highest(unsigned mask) {
  int n = -1;
  for (int i = 0; i < MaxDecayMembers; ++i)
    if (mask & (1u << i)) n = i;
  return n;
}

// The members of group (their transforms held by L's, the highest) on one
// parabola through the window's ends low and high.
// rank (0 or 1): the candidate focus that needs the fewest nodes, or the
// next (the fewest where there is no other).
GroupPlan PlanGroup(const DecayChain& chain, unsigned group, double tauLow, double tauHigh,
                    const MemberSaddle* lowSaddles, const MemberSaddle* highSaddles,
                    double tolerance, DecayCurvePlanning* planning, int rank) {
  GroupPlan plan{};
  const int top = Highest(group);
  const int first = FirstFeeding(chain, top);
  const int count = top - first + 1;
  plan.first = first;
  plan.last = top;
  Singularity singular[MaxMemberSingularities];
  const int singularCount = Singularities(chain, top, singular);
  // Each member's singular points are the first of L's (the same members
  // feed both, in the same order).
  int ownCount[MaxDecayMembers];
  for (int n = first; n <= top; ++n) {
    Singularity own[MaxMemberSingularities];
    ownCount[n - first] = Singularities(chain, n, own);
  }
  double rightmost = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < singularCount; ++i) rightmost = std::fmax(rightmost, singular[i].x);
  const double logTolerance = -std::log(tolerance) + MemberLogSafety;
  const double taus[2] = {tauLow, tauHigh};
  const MemberSaddle* saddles[2] = {lowSaddles, highSaddles};

  // A member whose saddle lies at or left of L's rightmost singular point
  // cannot share L's parabola.
  unsigned admissible = 0;
  for (int n = first; n <= top; ++n)
    if ((group & (1u << n)) && lowSaddles[n].saddle > rightmost && highSaddles[n].saddle > rightmost)
      admissible |= 1u << n;
  plan.passing = admissible;
  if (!(admissible & (1u << top))) return plan;

  // The singular points' sizes (log F just right of each, and a pole's
  // residue), without their exp(x tau): read off at the first window's
  // scale and kept for the curve.
  double (*logSizeBase)[MaxDecayMembers] = planning->logSizeBase[top];
  if (!planning->sizesKnown[top]) {
    const double unit = 1 / tauHigh;
    for (int i = 0; i < singularCount; ++i) {
      const double offset = 1e-6 * std::fmax(std::abs(singular[i].x), unit);
      LogTransforms(chain, first, count, singular[i].x + offset, logSizeBase[i]);
      if (singular[i].pole)
        for (int n = 0; n < count; ++n) logSizeBase[i][n] += std::log(offset);
    }
    planning->sizesKnown[top] = true;
  }

  double candidates[MaxMemberSingularities + 1];
  int candidateCount = 0;
  candidates[candidateCount++] = rightmost;
  for (int i = 0; i < singularCount; ++i) {
    if (singular[i].pole || !(singular[i].x < rightmost)) continue;
    bool seen = false;
    for (int c = 0; c < candidateCount; ++c) seen = seen || candidates[c] == singular[i].x;
    if (!seen) candidates[candidateCount++] = singular[i].x;
  }

  // The usable candidates' plans of the fewest nodes, in their order.
  constexpr int Kept = 2;
  GroupPlan usable[Kept];
  int usableCount = 0;
  int bestPassing = 0;
  for (int c = 0; c < candidateCount; ++c) {
    const double candidate = candidates[c];
    double lowScale = std::numeric_limits<double>::infinity(), highScale = 0;
    for (int n = first; n <= top; ++n) {
      if (!(admissible & (1u << n))) continue;
      for (int e = 0; e < 2; ++e) {
        const double s = std::fmax(saddles[e][n].saddle - candidate, MemberMinimumDamping / taus[e]);
        lowScale = std::fmin(lowScale, s);
        highScale = std::fmax(highScale, s);
      }
    }
    const double scale = std::sqrt(lowScale * highScale);
    const double crossing = candidate + scale;
    if (!std::isfinite(crossing) || !(crossing > rightmost)) continue;
    const double h = MemberSlopeStep * (crossing - rightmost);
    double below[MaxDecayMembers], at[MaxDecayMembers], above[MaxDecayMembers];
    LogTransforms(chain, first, count, crossing - h, below);
    LogTransforms(chain, first, count, crossing, at);
    LogTransforms(chain, first, count, crossing + h, above);

    // Per member and end: the step its Gaussian and singular points allow,
    // its reach, and what its modelled error needs.
    struct Pair {
      double beta, shift, logValue;
      int member;
      double excess[MaxMemberSingularities], distance[MaxMemberSingularities];
      int singularCount;
    };
    Pair pairs[MaxPairs];
    int pairCount = 0;
    unsigned passing = admissible;
    double step = std::numeric_limits<double>::infinity(), reach = 0;
    for (int n = first; n <= top; ++n) {
      if (!(admissible & (1u << n))) continue;
      const int k = n - first;
      const double slopeOfLog = (above[k] - below[k]) / (2 * h);
      const double curvature = std::fmax((above[k] - 2 * at[k] + below[k]) / (h * h), 0.0);
      bool passes = std::isfinite(at[k]) && std::isfinite(slopeOfLog) && std::isfinite(curvature);
      for (int e = 0; e < 2 && passes; ++e) {
        const double tau = taus[e];
        const MemberSaddle& saddle = saddles[e][n];
        const double phiAtCrossing = crossing * tau + at[k];
        if (!(phiAtCrossing - saddle.phi <= MaxWindowExcess)) {
          passes = false;
          break;
        }
        Pair& p = pairs[pairCount];
        p.member = n;
        p.logValue = saddle.logValue;
        const double crossingSlope = tau + slopeOfLog;
        p.beta = std::fmax(scale * crossingSlope + 2 * scale * scale * curvature, 1e-300);
        p.shift = std::fmax(0.0, scale * crossingSlope / p.beta);
        double own = Pi / (p.beta * (p.shift + std::sqrt(p.shift * p.shift + logTolerance / p.beta)));
        p.singularCount = ownCount[k];
        for (int i = 0; i < ownCount[k]; ++i) {
          const bool linear = !singular[i].pole && singular[i].x == candidate;
          p.distance[i] = linear ? -1
                          : singular[i].x <= candidate
                              ? 1.0
                              : 1.0 - std::sqrt((singular[i].x - candidate) / scale);
          double size = singular[i].x * tau + logSizeBase[i][k];
          if (!std::isfinite(size)) size = saddle.logValue;
          p.excess[i] = std::fmax(0.0, size - saddle.logValue);
          if (p.distance[i] > 0)
            own = std::fmin(own, 2 * Pi * p.distance[i] / (logTolerance + p.excess[i]));
        }
        step = std::fmin(step, own);
        reach = std::fmax(reach, std::sqrt((logTolerance + std::fmax(0.0, phiAtCrossing - saddle.logValue)) /
                                           (scale * tau)));
        ++pairCount;
      }
      if (!passes) {
        passing &= ~(1u << n);
        // Its pairs are not the group's.
        while (pairCount > 0 && pairs[pairCount - 1].member == n) --pairCount;
      }
    }
    if (passing != admissible) {
      int passed = 0;
      for (int n = first; n <= top; ++n) passed += (passing >> n) & 1u;
      if (passed > bestPassing) {
        bestPassing = passed;
        plan.passing = passing;
      }
      continue;
    }
    const double nodes = std::ceil(reach / step);
    if (!(step > 0) || !(nodes >= 0 && nodes < MaxDecayWindowNodes)) continue;
    double ratio = 0, modelledFine[MaxDecayMembers] = {}, logSize[MaxDecayMembers];
    for (int n = 0; n < MaxDecayMembers; ++n) logSize[n] = -std::numeric_limits<double>::infinity();
    for (int q = 0; q < pairCount; ++q) {
      const Pair& p = pairs[q];
      auto modelError = [&](double hh) {
        double error = std::exp(-Pi * Pi / (p.beta * hh * hh) + 2 * Pi * p.shift / hh);
        for (int i = 0; i < p.singularCount; ++i)
          if (p.distance[i] > 0) error += std::exp(p.excess[i] - 2 * Pi * p.distance[i] / hh);
        return error;
      };
      const double coarse = modelError(2 * step);
      const double fine = modelError(step);
      modelledFine[p.member] = std::fmax(modelledFine[p.member], fine);
      logSize[p.member] = std::fmax(logSize[p.member], p.logValue);
      ratio = std::fmax(ratio, coarse > 0 ? std::fmin(1.0, fine / coarse) : 1.0);
    }
    GroupPlan found = plan;
    found.usable = true;
    found.passing = admissible;
    found.focus = candidate;
    found.scale = scale;
    found.step = step;
    for (int n = 0; n < MaxDecayMembers; ++n) {
      found.modelledFine[n] = modelledFine[n];
      found.logSize[n] = logSize[n];
    }
    found.errorRatio = ratio;
    found.minimumNodes = static_cast<int>(nodes);
    int place = usableCount < Kept ? usableCount++ : Kept;
    for (; place > 0 && usable[place - 1].minimumNodes > found.minimumNodes; --place)
      if (place < Kept) usable[place] = usable[place - 1];
    if (place < Kept) usable[place] = found;
  }
  if (usableCount > 0) return usable[rank < usableCount ? rank : usableCount - 1];
  return plan;
}

struct PairSum {
  double value, discretisation, truncation, rounding;
};

// The trapezoidal sums of the group's members at taus[0..count) on the
// plan's parabola, each as SumMember (decay/invert_member.cpp) forms a
// single value's, in double, but with every node's exponent taken relative
// to the crossing x (decay/centred_member_transforms.h): exp(s tau) F_n(s) =
// exp(S + (s - x) B + D(s) + log |v_n(s)| - log |v_n(x)| + C), S + C =
// x tau + sum_l E_ref(x) + log |v_n(x)| formed in double-double, S its
// double part, the sum's scale; B the log-slope at the crossing (tau and the
// legs' linear parts), D(s) the rest of the legs' exponents relative to the
// crossing's and v_n the values relative to them.  The sum is 0 where
// v_n(x) is (the member is then served by its own contours).
void SumGroup(const DecayChain& chain, unsigned group, const GroupPlan& plan, const double* taus,
              int count, double tolerance, PairSum (*out)[MaxWindowTimes]) {
  using DD = DoubleDouble;
  const int first = plan.first, memberCount = plan.last - plan.first + 1;
  const double epsilon = std::numeric_limits<double>::epsilon();
  const double crossing = plan.focus + plan.scale;
  CentredCrossing centred;
  PrepareCentredCrossing(chain, first, memberCount, crossing, &centred);
  int served[MaxDecayMembers], servedCount = 0;
  for (int n = first; n <= plan.last; ++n)
    if (group & (1u << n)) served[servedCount++] = n;
  MemberTransforms<double> atCrossing;
  EvaluateCentredMemberTransforms(chain, centred, Complex<double>{0.0, 0.0}, &atCrossing);
  double logScale[MaxDecayMembers][MaxWindowTimes], residual[MaxDecayMembers][MaxWindowTimes];
  // Per time the window's slope B = tau + the legs' linear parts.
  double slope[MaxWindowTimes];
  for (int i = 0; i < count; ++i) slope[i] = static_cast<double>(DD(taus[i]) + centred.slope);
  double logAtCrossing[MaxDecayMembers];
  bool usable[MaxDecayMembers];
  for (int j = 0; j < servedCount; ++j) {
    const double size = Modulus(atCrossing.values[served[j] - first]);
    usable[j] = size > 0 && std::isfinite(size);
    logAtCrossing[j] = usable[j] ? std::log(size) : 0.0;
    for (int i = 0; i < count; ++i) {
      const DD whole = TimesDouble(DD(crossing), taus[i]) + centred.exponent + DD(logAtCrossing[j]);
      logScale[j][i] = static_cast<double>(whole);
      residual[j][i] = static_cast<double>(whole - DD(logScale[j][i]));
    }
  }
  double evenSum[MaxDecayMembers][MaxWindowTimes] = {}, oddSum[MaxDecayMembers][MaxWindowTimes] = {};
  double magnitudeSum[MaxDecayMembers][MaxWindowTimes] = {};
  double roundingSum[MaxDecayMembers][MaxWindowTimes] = {};
  double lastTerms[MaxDecayMembers][MaxWindowTimes][MemberTailRun] = {};
  int quietRun[MaxDecayMembers][MaxWindowTimes] = {};
  int k = 0;
  for (; k <= MaxMemberNodes; ++k) {
    const double u = k * plan.step;
    const Complex<double> offset{-plan.scale * u * u, 2 * plan.scale * u};  // s - x
    MemberTransforms<double> t;
    EvaluateCentredMemberTransforms(chain, centred, offset, &t);
    const Complex<double> weight = k == 0 ? Complex<double>{0.5, 0.0} : Complex<double>{1.0, u};
    const double offsetSize = SizeBound(offset);
    bool allQuiet = k >= plan.minimumNodes;
    for (int j = 0; j < servedCount; ++j) {
      if (!usable[j]) continue;
      const Complex<double> value = t.values[served[j] - first];
      const double valueError = t.errors[served[j] - first];
      const double size = Modulus(value);
      const double logSize = size > 0 ? std::log(size) : 0.0;
      const Complex<double> phase = size > 0 ? Complex<double>{value.re / size, value.im / size}
                                             : Complex<double>{0.0, 0.0};
      // The node's own exponent: its parts but the offset's product with tau.
      const double ownSize = t.exponentSize + std::abs(logSize) + std::abs(logAtCrossing[j]);
      for (int i = 0; i < count; ++i) {
        const double lead = t.exponent.re + (logSize - logAtCrossing[j]) + residual[j][i];
        const double B = slope[i];
        Complex<double> term{0.0, 0.0};
        double carriedError = 0;
        if (size > 0) {
          term = Exp(Complex<double>{offset.re * B + lead, offset.im * B + t.exponent.im}) *
                 weight * phase;
          carriedError = SizeBound(term) * (valueError / size);
        } else if (valueError > 0) {
          carriedError = std::exp(offset.re * B + t.exponent.re - logAtCrossing[j] +
                                  residual[j][i] + std::log(valueError)) *
                         SizeBound(weight);
        }
        if (k % 2 == 0) evenSum[j][i] += term.re; else oddSum[j][i] += term.re;
        const double termSize = SizeBound(term);
        magnitudeSum[j][i] += termSize;
        roundingSum[j][i] +=
            termSize * epsilon * (8 + 2 * offsetSize * std::abs(B) + ownSize + std::abs(residual[j][i])) +
            carriedError;
        lastTerms[j][i][k % MemberTailRun] = termSize;
        if (k >= plan.minimumNodes) {
          const double total = std::abs(evenSum[j][i] + oddSum[j][i]);
          quietRun[j][i] = termSize <= tolerance * MemberTailFraction * total || termSize == 0
                               ? quietRun[j][i] + 1
                               : 0;
          allQuiet = allQuiet && quietRun[j][i] >= MemberTailRun;
        }
      }
    }
    if (allQuiet) break;
  }
  const double weight = 2 * plan.step * plan.scale / Pi;
  for (int j = 0; j < servedCount; ++j)
    for (int i = 0; i < count; ++i) {
      PairSum& r = out[served[j]][i];
      if (!usable[j]) {
        r = PairSum{0.0, INFINITY, INFINITY, INFINITY};
        continue;
      }
      const double magnitude = std::exp(logScale[j][i]);
      const double fine = weight * (evenSum[j][i] + oddSum[j][i]) * magnitude;
      const double coarse = 2 * weight * evenSum[j][i] * magnitude;
      const double outer = weight * magnitude;
      const double tail = k > MaxMemberNodes ? 0 : MemberTail(lastTerms[j][i], k);
      r.value = fine;
      // The modelled errors are relative to the value's size, the pairs'
      // saddle-point estimates of it at the window's ends: the rule's error,
      // exponential in tau, is between the ends at most the larger of its
      // ends' (the scale at the crossing is far above either for members
      // whose saddles lie off it).
      const int n = served[j];
      r.discretisation = MemberDiscretisation(std::abs(fine - coarse), plan.errorRatio,
                                              plan.modelledFine[n],
                                              std::fmax(std::abs(fine), std::exp(plan.logSize[n])));
      r.truncation = k > MaxMemberNodes ? outer * magnitudeSum[j][i] : outer * tail;
      // The scale's exponential and the weight, once for the whole sum.
      r.rounding = outer * (roundingSum[j][i] + 4 * epsilon * magnitudeSum[j][i]);
    }
}

// Serves the group on its plan, halving the step while the discretisation
// is what misses at some member and time (as a single value's contour).
void ServeGroup(const DecayChain& chain, unsigned group, const GroupPlan& plan, const double* taus,
                int count, double tolerance, DecayWindowValue (*out)[MaxWindowTimes]) {
  const double target = tolerance * MemberTargetFraction;
  GroupPlan refined = plan;
  for (int n = 0; n < MaxDecayMembers; ++n)
    if (group & (1u << n))
      for (int i = 0; i < count; ++i) out[n][i] = DecayWindowValue{false, 0.0, INFINITY};
  for (int refinement = 0; refinement <= MaxDecayWindowRefinements; ++refinement) {
    PairSum sums[MaxDecayMembers][MaxWindowTimes];
    SumGroup(chain, group, refined, taus, count, target, sums);
    bool refine = false;
    for (int n = 0; n < MaxDecayMembers; ++n) {
      if (!(group & (1u << n))) continue;
      for (int i = 0; i < count; ++i) {
        const PairSum& r = sums[n][i];
        const double error = r.discretisation + r.truncation + r.rounding;
        if (!(std::isfinite(r.value) && std::isfinite(error)) || !(error < out[n][i].error)) continue;
        out[n][i] = DecayWindowValue{true, r.value, error};
        if (error > tolerance * std::abs(r.value) && r.rounding < r.discretisation + r.truncation)
          refine = true;
      }
    }
    if (!refine) return;
    refined.step *= 0.5;
    refined.minimumNodes *= 2;
    // Each part of the modelled error, exp(-c/h^2 + b/h) or exp(e - c/h)
    // with e >= 0, at most squares when the step halves.
    for (double& m : refined.modelledFine) m = std::fmin(m, m * m);
  }
}

const MemberSaddle& SaddleAt(const DecayChain& chain, int member, const double* taus, int i,
                             DecayCurvePlanning* planning) {
  if (!planning->found[member][i]) {
    Singularity singular[MaxMemberSingularities];
    const int count = Singularities(chain, member, singular);
    const MemberSaddle found = FindMemberSaddle(chain, member, taus[i], singular, count,
                                                planning->lastOffset[member]);
    if (!found.zero) planning->lastOffset[member] = found.saddle - found.focus;
    planning->saddle[member][i] = found;
    planning->found[member][i] = true;
  }
  return planning->saddle[member][i];
}

}  // namespace

void ServeDecayWindow(const DecayChain& chain, unsigned members, const double* taus, int first,
                      int last, double tolerance, DecayCurvePlanning* planning,
                      DecayWindowValue (*out)[MaxWindowTimes]) {
  const double target = tolerance * MemberTargetFraction;
  MemberSaddle low[MaxDecayMembers], high[MaxDecayMembers];
  unsigned pending = 0;
  for (int n = 0; n < chain.memberCount; ++n) {
    if (!(members & (1u << n))) continue;
    for (int i = first; i <= last; ++i) out[n][i].available = false;
    low[n] = SaddleAt(chain, n, taus, first, planning);
    high[n] = SaddleAt(chain, n, taus, last, planning);
    if (low[n].zero || high[n].zero) {
      // Nothing released reaches it (the same at every time).
      for (int i = first; i <= last; ++i) out[n][i] = DecayWindowValue{true, 0.0, 0.0};
      continue;
    }
    pending |= 1u << n;
  }
  // Members that missed in a group of several, to be tried once alone, and
  // those that have been.
  unsigned alone = 0, triedAlone = 0;
  while (pending) {
    const int top = Highest(pending);
    const int from = FirstFeeding(chain, top);
    unsigned group = 0;
    if (alone & (1u << top)) {
      group = 1u << top;
    } else {
      for (int n = from; n <= top; ++n) group |= pending & ~alone & (1u << n);
    }
    // Narrowed to the members that pass (those that fail stay pending, for a
    // group of their own); a top member that no narrowing serves is left to
    // smaller windows or its own contours.
    GroupPlan plan{};
    for (int attempt = 0; attempt < MaxDecayMembers; ++attempt) {
      // A member tried again alone takes the next candidate focus.
      plan = PlanGroup(chain, group, taus[first], taus[last], low, high, target, planning,
                       alone & (1u << top) ? 1 : 0);
      if (plan.usable) break;
      const unsigned passing = plan.passing & group;
      if (passing == group || passing == 0) break;
      group = passing;
    }
    if (plan.usable) {
      DecayWindowValue served[MaxDecayMembers][MaxWindowTimes];
      ServeGroup(chain, group, plan, taus + first, last - first + 1, tolerance, served);
      const bool several = (group & (group - 1)) != 0;
      for (int n = 0; n < MaxDecayMembers; ++n) {
        if (!(group & (1u << n))) continue;
        bool missed = false;
        for (int i = first; i <= last; ++i) {
          const DecayWindowValue& v = served[n][i - first];
          if (!out[n][i].available || v.error < out[n][i].error) out[n][i] = v;
          missed = missed || !out[n][i].available ||
                   !(out[n][i].error <= FarMiss * tolerance * std::abs(out[n][i].value));
        }
        // Another member's parabola, or its focus, does not suit it (its sum
        // lost its digits): once more on its own, about the next candidate
        // focus.
        if (missed && several && !(alone & (1u << n))) alone |= 1u << n;
      }
      if (!several) triedAlone |= group;
      pending &= ~group;
      pending |= alone & ~triedAlone;
    } else {
      pending &= ~(1u << top);
      triedAlone |= alone & (1u << top);
    }
  }
}

void StartCurvePlanning(DecayCurvePlanning* planning) {
  for (int n = 0; n < MaxDecayMembers; ++n) {
    planning->lastOffset[n] = 0;
    planning->sizesKnown[n] = false;
  }
  StartWindowPlanning(planning);
}

void StartWindowPlanning(DecayCurvePlanning* planning) {
  for (auto& row : planning->found)
    for (bool& found : row) found = false;
}

}  // namespace velk::accurate
