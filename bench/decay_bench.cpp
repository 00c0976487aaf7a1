// Decay chains: the cost of every member's value against a single-member
// chain's, one thread, as ratios measured in one run.
//
//   velk_decay_bench values [REPEATS [NAME]]
//       named chains of 2 to 10 members, each a curve of 20 times
//       (velk_evaluate_decay_chain, default tolerance): the time per member
//       value against the time per value of its first member alone (the
//       same source and legs with that member only: the first-order source
//       chain it is), evaluated as the same 20-time curve.  The ratio the
//       issue bounds by N is N times this per-member figure.
//   velk_decay_bench gradient [REPEATS [NAME]]
//       the same chains at 3 times through velk_evaluate_decay_chain_gradient:
//       the time per member row against the time of one member value of the
//       same chain (in value calls), and against the first member alone's
//       gradient row.
//
// NAME picks the chains whose names contain it.  Each time is the least of REPEATS (default 3) measurements with
// std::chrono::steady_clock; the machine is shared, read the ratios.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velk.h"

namespace {

using Clock = std::chrono::steady_clock;
using List = std::vector<double>;

constexpr int kTimes = 20;
constexpr int kGradientTimes = 3;

template <class F>
double LeastSeconds(int repeats, F&& f) {
  double best = INFINITY;
  for (int r = 0; r < repeats; ++r) {
    const auto begin = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
  }
  return best;
}

struct Member {
  double decay, inventory, rate, branching;
};
struct Leg {
  double velocity, dispersivity, length;
  std::vector<double> retardation;
};
struct Case {
  const char* name;
  double start, amplitude;
  std::vector<Member> members;
  std::vector<Leg> legs;
  double divisor;  // 0: none
  double first, last;  // the curve's times, log-spaced
};

// The path list of the chain's first `count` members.
List PathList(const Case& c, int count) {
  List list{-103, 5.0 + 4 * count, static_cast<double>(count), c.start, c.amplitude};
  for (int n = 0; n < count; ++n) {
    const Member& m = c.members[n];
    list.insert(list.end(), {m.decay, m.inventory, m.rate, m.branching});
  }
  for (const Leg& leg : c.legs) {
    list.insert(list.end(), {103, 5.0 + count, leg.velocity, leg.dispersivity, leg.length});
    for (int n = 0; n < count; ++n) list.push_back(leg.retardation[n]);
  }
  if (c.divisor > 0) list.insert(list.end(), {-1, 3, c.divisor});
  return list;
}

std::vector<double> Times(const Case& c, int count) {
  std::vector<double> t(count);
  for (int i = 0; i < count; ++i)
    t[i] = count == 1 ? c.first : c.first * std::pow(c.last / c.first, i / (count - 1.0));
  return t;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"2 members, distinct", 0, 1,
                   {{0.001, 1, 0.01, 1}, {0.003, 0, 0.002, 1}},
                   {{1, 2, 100, {4, 2}}}, 0, 20, 600});
  cases.push_back({"2 members, nearly equal constants", 0, 1,
                   {{0.001, 1, 0.001, 1}, {0.001000000001, 0, 0.002, 1}},
                   {{1, 2, 100, {4, 4}}}, 0, 100, 1500});
  cases.push_back({"2 members, steep leg (Pe 2000)", 0, 1,
                   {{0.001, 1, 0.05, 1}, {0.01, 0, 0.05, 1}},
                   {{1, 0.1, 200, {1, 1.2}}}, 0, 180, 300});
  cases.push_back({"3 members, distinct retardations", 0, 1,
                   {{2.82e-6, 1, 1e-4, 1}, {9.2e-6, 0, 1e-5, 1}, {4.33e-4, 0, 1e-3, 1}},
                   {{1, 10, 500, {2, 50, 5}}}, 0, 200, 30000});
  cases.push_back({"3 members, equal retardations", 0, 1,
                   {{0.001, 2, 0.002, 1}, {0.005, 0.5, 0.001, 1}, {0.02, 0, 0.004, 1}},
                   {{2, 5, 200, {3, 3, 3}}}, 0, 100, 2000});
  cases.push_back({"3 members, delayed start", 500, 2,
                   {{0.002, 1, 0.01, 1}, {0.001, 0.2, 0.01, 0.5}, {0.005, 0, 0.01, 1}},
                   {{1, 3, 60, {1, 2, 1.5}}}, 0, 520, 1500});
  cases.push_back({"5 members, one leg", 0, 1,
                   {{1e-4, 1, 1e-3, 1}, {3e-3, 0, 2e-3, 1}, {1e-2, 0, 1e-3, 1},
                    {5e-4, 0.1, 4e-3, 1}, {2e-2, 0, 1e-3, 1}},
                   {{1, 4, 80, {1, 2, 1.5, 3, 1.2}}}, 0, 40, 800});
  cases.push_back({"5 members, two legs + divisor", 0, 1,
                   {{1e-4, 1, 1e-3, 1}, {3e-3, 0, 2e-3, 1}, {1e-2, 0, 1e-3, 1},
                    {5e-4, 0.1, 4e-3, 1}, {2e-2, 0, 1e-3, 1}},
                   {{1, 4, 80, {1, 2, 1.5, 3, 1.2}}, {2, 1, 30, {2, 1, 1, 2.5, 1.5}}}, 4, 50, 800});
  {
    Case ten{"10 members, one leg", 0, 1, {}, {{1, 5, 100, {}}}, 0, 50, 2000};
    for (int n = 0; n < 10; ++n) {
      ten.members.push_back({1e-3 * (1 + 0.7 * n), n == 0 ? 1.0 : 0.0, 2e-3, 1});
      ten.legs[0].retardation.push_back(1 + 0.3 * n);
    }
    cases.push_back(ten);
  }
  return cases;
}

// Only the cases whose name contains `only` (all for an empty one).
bool Chosen(const Case& c, const std::string& only) {
  return only.empty() || std::string(c.name).find(only) != std::string::npos;
}

int RunValues(int repeats, const std::string& only) {
  std::printf("| chain, %d times (log-spaced) | N | ms per curve | us per member value | us per "
              "value, first member alone | per member value / alone | status |\n"
              "|---|---:|---:|---:|---:|---:|---:|\n",
              kTimes);
  std::vector<double> ratios;
  for (const Case& c : Cases()) {
    if (!Chosen(c, only)) continue;
    const int members = static_cast<int>(c.members.size());
    const List chain = PathList(c, members), alone = PathList(c, 1);
    const std::vector<double> times = Times(c, kTimes);
    std::vector<double> values(members * kTimes), errors(members * kTimes);
    int status = 0, aloneStatus = 0;
    const double all = LeastSeconds(repeats, [&] {
      status = velk_evaluate_decay_chain(chain.data(), static_cast<int>(chain.size()), times.data(),
                                         kTimes, 0.0, values.data(), errors.data());
    });
    // The single-member curve is cheap: repeated to lift it above the clock.
    constexpr int aloneRepeats = 50;
    const double single = LeastSeconds(repeats, [&] {
      for (int r = 0; r < aloneRepeats; ++r)
        aloneStatus = velk_evaluate_decay_chain(alone.data(), static_cast<int>(alone.size()),
                                                times.data(), kTimes, 0.0, values.data(),
                                                errors.data());
    }) / aloneRepeats;
    const double perMember = all / (members * kTimes), perAlone = single / kTimes;
    ratios.push_back(perMember / perAlone);
    std::printf("| %s | %d | %.2f | %.2f | %.3f | %.1f | %d / %d |\n", c.name, members, all * 1e3,
                perMember * 1e6, perAlone * 1e6, perMember / perAlone, status, aloneStatus);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("per member value / alone: median %.1f, worst %.1f\n", ratios[ratios.size() / 2],
              ratios.back());
  return 0;
}

int RunGradient(int repeats, const std::string& only) {
  std::printf("| chain, %d times | N | ms per call | member row in member values | member row / "
              "first member alone's row | status |\n|---|---:|---:|---:|---:|---:|\n",
              kGradientTimes);
  for (const Case& c : Cases()) {
    if (!Chosen(c, only)) continue;
    const int members = static_cast<int>(c.members.size());
    const List chain = PathList(c, members), alone = PathList(c, 1);
    const std::vector<double> times = Times(c, kGradientTimes);
    const int length = static_cast<int>(chain.size()), aloneLength = static_cast<int>(alone.size());
    const int rows = members * kGradientTimes;
    std::vector<double> values(rows), errors(rows), gradients(rows * length),
        gradientErrors(rows * length);
    int status = 0;
    const double gradient = LeastSeconds(repeats, [&] {
      status = velk_evaluate_decay_chain_gradient(chain.data(), length, times.data(),
                                                  kGradientTimes, 0.0, values.data(), errors.data(),
                                                  gradients.data(), gradientErrors.data(), nullptr,
                                                  nullptr);
    });
    const double value = LeastSeconds(repeats, [&] {
      velk_evaluate_decay_chain(chain.data(), length, times.data(), kGradientTimes, 0.0,
                                values.data(), errors.data());
    });
    const double single = LeastSeconds(repeats, [&] {
      velk_evaluate_decay_chain_gradient(alone.data(), aloneLength, times.data(), kGradientTimes,
                                         0.0, values.data(), errors.data(), gradients.data(),
                                         gradientErrors.data(), nullptr, nullptr);
    });
    std::printf("| %s | %d | %.1f | %.0f | %.0f | %d |\n", c.name, members, gradient * 1e3,
                gradient / value, gradient / rows / (single / kGradientTimes), status);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  if (mode == "values") return RunValues(repeats, only);
  if (mode == "gradient") return RunGradient(repeats, only);
  std::fprintf(stderr, "usage: %s values|gradient [REPEATS [NAME]]\n", argv[0]);
  return 2;
}
