// Divided differences f[z_j, ..., z_m] of an analytic function over every run
// of consecutive nodes, accurate also where nodes nearly or exactly
// coincide, and the product of the bidiagonal matrix function they make
// with a vector.
//
// By Opitz's formula a lower bidiagonal A with diagonal z_0..z_{n-1} and
// subdiagonal A_{i+1,i} = -b_i has f(A)_{mj} = (-1)^{m-j} b_j ... b_{m-1}
// f[z_j..z_m]: the decay chain's source (f = exp(-t0 z) at the decay
// constants) and its legs (f = g at the q_n) are both such.
//
// Method, for a set S of nodes: when every node lies within
// ClusterFraction * sigma of a centre c (sigma: the function's own scale
// there, the distance over which it changes by a factor e or the distance
// to its nearest singularity, whichever is smaller), from its Taylor series
// about c, f[S] = sum_{k >= |S|-1} a_k h_{k-|S|+1}(z - c) with h_p the
// complete homogeneous symmetric polynomials of the offsets: no difference
// of nearby values is taken, and equal nodes give the confluent limit.  The
// centre is that of a series already formed whose disc holds S, else S's
// mean when S lies within the disc about it: the coefficients, whose
// recurrence is quadratic in their count, are formed once for every subset
// of a cluster (the table is asked for the whole run first, so that the
// first series formed is the widest).  Otherwise the pair (a, b) of S
// farthest apart, at least that far apart, f[S] = (f[S \ a] - f[S \ b]) /
// (z_b - z_a), whose quotient each such step enlarges the rounding by at
// most a bounded factor.  S \ a need not be a run (the ends of a run may
// nearly coincide with a member between them far off), so sets are held by
// bit mask and each is computed once.
//
// Every value carries a bound on its absolute error: the rounding of the
// function's values, of the series and its truncation, propagated through
// the quotients.  The table counts its work in the work budget's units
// (numeric/work_budget.h, measured against a double contour node): its
// set-up, an entry (a node's value or a quotient), its scans and each
// multiply-add of a series, in double precision.
#ifndef VELK_ACCURATE_DECAY_DIVIDED_DIFFERENCES_H
#define VELK_ACCURATE_DECAY_DIVIDED_DIFFERENCES_H

#include <cmath>
#include <limits>

#include "decay/decay_chain_model.h"
#include "numeric/complex_number.h"

namespace velk::accurate {

// Nodes within this fraction of the function's scale of their mean are
// taken together from the Taylor series.
constexpr double ClusterFraction = 0.25;
// The most Taylor coefficients a cluster takes; with offsets within a
// quarter of the scale they fall by about a factor 4 each.
constexpr int MaxTaylorTerms = 96;
constexpr int FirstTaylorTerms = 8;
// The most series one table keeps; a cluster beyond them forms its own.
constexpr int MaxTaylorCentres = 4;
// The work of setting up a table (per set of nodes it may hold), of an
// entry, of its scan over the members and over the pairs of its nodes, and
// of a series' multiply-add, in units.
constexpr double TableSetUpWork = 0.3;
constexpr double TableEntryWork = 3;
constexpr double TableMemberWork = 0.1;
constexpr double TablePairWork = 0.4;
constexpr double TaylorTermWork = 0.3;

template <class Real>
struct DividedDifference {
  Complex<Real> value;
  double error;  // absolute
};

// The divided differences of one function over up to MaxDecayMembers nodes.
// Function provides
//   Complex<Real> NodeValue(int i), double NodeRounding(int i): f at node i
//       and its relative rounding in unit roundoffs (formed once per node);
//   double Scale(Complex<Real> c): sigma above;
//   double SeriesRounding(Complex<Real> c): the relative rounding of f(c),
//       in unit roundoffs, which every coefficient about c shares;
//   void Taylor(Complex<Real> c, int known, int count, Complex<Real>* a):
//       a_known..a_{count-1}, a_0..a_{known-1} being already there.
template <class Real, class Function>
class DividedDifferences {
 public:
  DividedDifferences(const Function& f, const Complex<Real>* nodes, int count)
      : f_(f), nodes_(nodes), count_(count) {
    for (int i = 0; i < (1 << count); ++i) known_[i] = false;
    work_ = TableSetUpWork * (1 << count);
  }
  DividedDifferences(const DividedDifferences&) = delete;
  DividedDifferences& operator=(const DividedDifferences&) = delete;

  // f[z_j..z_m], j <= m.
  DividedDifference<Real> Run(int j, int m) { return Set(((1u << (m + 1)) - 1) & ~((1u << j) - 1)); }

  // The work taken so far, in units.
  double Work() const { return work_; }

 private:
  static constexpr double Epsilon() {
    return static_cast<double>(std::numeric_limits<Real>::epsilon());
  }

  DividedDifference<Real> Set(unsigned mask) {
    if (known_[mask]) return memo_[mask];
    int members[MaxDecayMembers], n = 0;
    for (int i = 0; i < count_; ++i)
      if (mask & (1u << i)) members[n++] = i;
    DividedDifference<Real> result;
    work_ += TableEntryWork + TableMemberWork * count_;
    if (n == 1) {
      const Complex<Real> v = f_.NodeValue(members[0]);
      result = {v, Epsilon() * f_.NodeRounding(members[0]) * static_cast<double>(SizeBound(v))};
    } else if (Series* series = Holding(members, n)) {
      result = Taylor(*series, members, n);
    } else {
      Complex<Real> centre{Real(0), Real(0)};
      for (int i = 0; i < n; ++i) centre = centre + nodes_[members[i]];
      centre = Complex<Real>{centre.re / Real(n), centre.im / Real(n)};
      double spread = 0;
      for (int i = 0; i < n; ++i)
        spread = std::fmax(spread, static_cast<double>(SizeBound(nodes_[members[i]] - centre)));
      const double scale = f_.Scale(centre);
      if (spread <= ClusterFraction * scale) {
        Series local;
        Series& series = centreCount_ < MaxTaylorCentres ? series_[centreCount_++] : local;
        series.centre = centre;
        series.radius = ClusterFraction * scale;
        series.known = 0;
        result = Taylor(series, members, n);
      } else {
        int a = 0, b = 1;
        double widest = -1;
        work_ += TablePairWork * n * (n - 1) / 2;
        for (int i = 0; i < n; ++i)
          for (int k = i + 1; k < n; ++k) {
            const double d = static_cast<double>(SizeBound(nodes_[members[k]] - nodes_[members[i]]));
            if (d > widest) widest = d, a = i, b = k;
          }
        const int za = members[a], zb = members[b];
        const DividedDifference<Real> withoutA = Set(mask & ~(1u << za));
        const DividedDifference<Real> withoutB = Set(mask & ~(1u << zb));
        const Complex<Real> gap = nodes_[zb] - nodes_[za];
        const Complex<Real> value = (withoutA.value - withoutB.value) / gap;
        const double gapSize = static_cast<double>(Modulus(gap));
        const double nodeSize = static_cast<double>(SizeBound(nodes_[za]) + SizeBound(nodes_[zb]));
        result = {value, (withoutA.error + withoutB.error) / gapSize +
                             Epsilon() * static_cast<double>(SizeBound(value)) *
                                 (4 + 2 * nodeSize / gapSize)};
      }
    }
    known_[mask] = true;
    memo_[mask] = result;
    return result;
  }

  // A Taylor series of f about a centre, its coefficients a_0..a_{known-1}
  // formed so far, and the radius of the disc its sets lie in.
  struct Series {
    Complex<Real> centre;
    double radius;
    int known;
    Complex<Real> a[MaxTaylorTerms];
  };

  // A series formed already whose disc holds every member of S.
  Series* Holding(const int* members, int n) {
    for (int c = 0; c < centreCount_; ++c) {
      bool inside = true;
      for (int i = 0; i < n && inside; ++i)
        inside = static_cast<double>(SizeBound(nodes_[members[i]] - series_[c].centre)) <=
                 series_[c].radius;
      if (inside) return &series_[c];
    }
    return nullptr;
  }

  // The series about its centre: h_p of the offsets built up node by node,
  // then summed against a_k until its terms fall below the rounding; the
  // coefficients are formed FirstTaylorTerms at a time, doubling while the
  // sum has not settled.
  DividedDifference<Real> Taylor(Series& series, const int* members, int n) {
    Complex<Real> h[MaxTaylorTerms];
    for (int terms = series.known > FirstTaylorTerms ? series.known : FirstTaylorTerms;;
         terms = terms * 2 > MaxTaylorTerms ? MaxTaylorTerms : terms * 2) {
      if (terms > series.known) {
        f_.Taylor(series.centre, series.known, terms, series.a);
        work_ += TaylorTermWork * 0.5 * (double(terms) * terms - double(series.known) * series.known);
        series.known = terms;
      }
      const int degrees = terms - (n - 1);
      work_ += TaylorTermWork * (n + 1) * degrees;
      h[0] = Complex<Real>{Real(1), Real(0)};
      for (int p = 1; p < degrees; ++p) h[p] = Complex<Real>{Real(0), Real(0)};
      for (int i = 0; i < n; ++i) {
        const Complex<Real> t = nodes_[members[i]] - series.centre;
        for (int p = 1; p < degrees; ++p) h[p] = h[p] + t * h[p - 1];
      }
      Complex<Real> sum{Real(0), Real(0)};
      const Complex<Real>* a = series.a;
      double magnitude = 0, last = 0;
      int quiet = 0;
      for (int p = 0; p < degrees && quiet < 2; ++p) {
        const Complex<Real> term = a[p + n - 1] * h[p];
        sum = sum + term;
        const double size = static_cast<double>(SizeBound(term));
        magnitude += size;
        last = size;
        quiet = size <= Epsilon() * static_cast<double>(SizeBound(sum)) ? quiet + 1 : 0;
      }
      if (quiet >= 2 || terms == MaxTaylorTerms) {
        // Unconverged (more terms than held): the last term bounds nothing.
        const double truncation = quiet >= 2 ? 2 * last : std::numeric_limits<double>::infinity();
        // Every coefficient shares a_0's relative rounding.
        return {sum, truncation + Epsilon() * magnitude * (8 + 2 * n + f_.SeriesRounding(series.centre))};
      }
    }
  }

  const Function& f_;
  const Complex<Real>* nodes_;
  int count_;
  double work_ = 0;
  bool known_[1 << MaxDecayMembers];
  DividedDifference<Real> memo_[1 << MaxDecayMembers];
  int centreCount_ = 0;
  Series series_[MaxTaylorCentres];
};

// y = f(A) x for the bidiagonal A of the nodes and the couplings b_i
// (A_{i+1,i} = -b_i), members 0..count-1, with absolute error bounds:
// xError the inflow's, yError the outflow's.  Returns the work taken, in
// units.
template <class Real, class Function>
double ApplyBidiagonalFunction(const Function& f, const Complex<Real>* nodes, const Real* couplings,
                             int count, const Complex<Real>* x, const double* xError,
                             Complex<Real>* y, double* yError) {
  const double epsilon = static_cast<double>(std::numeric_limits<Real>::epsilon());
  DividedDifferences<Real, Function> table(f, nodes, count);
  // The whole run first: its clusters' series are the widest, and serve
  // their subsets.
  table.Run(0, count - 1);
  for (int m = 0; m < count; ++m) {
    Complex<Real> sum{Real(0), Real(0)};
    double error = 0, magnitude = 0;
    Real product(1);  // (-1)^{m-j} b_j ... b_{m-1}
    for (int j = m; j >= 0; --j) {
      if (j < m) product = Real(0) - product * couplings[j];
      if (product == Real(0)) break;
      const DividedDifference<Real> d = table.Run(j, m);
      const Complex<Real> term = product * (d.value * x[j]);
      sum = sum + term;
      const double coefficient = std::abs(static_cast<double>(product));
      magnitude += static_cast<double>(SizeBound(term)) * (m - j + 3);
      error += coefficient * (d.error * static_cast<double>(SizeBound(x[j])) +
                              static_cast<double>(SizeBound(d.value)) * xError[j]);
    }
    y[m] = sum;
    yError[m] = error + epsilon * magnitude;
  }
  return table.Work() + TaylorTermWork * 0.5 * count * (count + 1);
}

}  // namespace velk::accurate

#endif
