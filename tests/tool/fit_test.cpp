// velk fit: recovery of known parameters from synthetic noisy data within
// the reported 95 % intervals, the report of a fit that does not converge,
// of parameters the data cannot tell apart, bad data and bad free
// parameters refused with their place in the file, data that cannot be fitted
// said so, and the progress of a large fit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <random>

#include "tool_test_support.h"
#include "velk.h"

namespace {

using nlohmann::json;

// The chain of the synthetic data: a first-order source and one leg whose
// velocity, dispersivity and decay the fit frees.
struct Leg {
  double velocity, dispersivity, decay;
};
const Leg TrueLeg = {0.8, 0.6, 0.005};

std::vector<double> PathList(const Leg& leg) {
  return {0, 7, 0.5, 0, 10, 0, 1, 1, 7, leg.velocity, leg.dispersivity, 1, leg.decay, 12};
}

const char* const FitChainText = R"({"name": "synthetic", "chain": [
  {"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1},
  {"kind": "dispersive",
   "velocity": {"fit": 0.5, "low": 0.01, "high": 10, "log": true},
   "dispersivity": {"fit": 2, "low": 0.01, "high": 20, "log": true},
   "retardation": RETARDATION, "decay": {"fit": 0.02, "low": 0, "high": 1}, "length": 12}]})";

std::string FitChainFile(const std::string& retardation = "1") {
  std::string text = FitChainText;
  text.replace(text.find("RETARDATION"), 11, retardation);
  const std::string path = OutputPath("chain" + std::to_string(retardation.size()) + ".json");
  WriteFile(path, text);
  return path;
}

std::vector<double> Times() {
  std::vector<double> times;
  for (int i = 0; i < 100; ++i) times.push_back(1.0 + 59.0 * i / 99.0);
  return times;
}

// Standard normal deviates by the Box-Muller transform from mt19937_64,
// whose output the C++ standard fixes: the same data on every platform.
double NormalDeviate(std::mt19937_64& generator) {
  const double scale = 1.0 / 18446744073709551616.0;  // 2^-64
  const double u1 = (static_cast<double>(generator()) + 0.5) * scale;
  const double u2 = (static_cast<double>(generator()) + 0.5) * scale;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Values of the true chain by velk_evaluate, plus noise of a known sigma.
std::string SyntheticData(std::uint64_t seed) {
  const std::vector<double> times = Times();
  const EngineCurve exact = EngineValues(PathList(TrueLeg), times);
  std::mt19937_64 generator(seed);
  std::string csv = "time,value,sigma\n";
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double sigma = 0.003 + 0.02 * exact.values[i];
    char line[120];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", times[i],
                  exact.values[i] + sigma * NormalDeviate(generator), sigma);
    csv += line;
  }
  const std::string path = OutputPath("data" + std::to_string(seed) + ".csv");
  WriteFile(path, csv);
  return path;
}

json FitJson(const std::vector<std::string>& arguments, int expectedStatus = 0) {
  std::vector<std::string> all = {"fit"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.insert(all.end(), {"--format", "json"});
  const ToolRun run = RunVelk(all);
  EXPECT_EQ(run.status, expectedStatus) << run.err;
  return json::parse(run.out.empty() ? "{}" : run.out);
}

// Twenty data sets from fixed seeds: each fit converges, and of the sixty
// 95 % intervals at least 54 (90 %) hold the true value.
TEST(Fit, RecoversKnownParametersWithinTheReportedIntervals) {
  const std::string chain = FitChainFile();
  const double truth[] = {TrueLeg.velocity, TrueLeg.dispersivity, TrueLeg.decay};
  int covered = 0, intervals = 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const json report = FitJson({SyntheticData(seed), chain});
    ASSERT_TRUE(report.at("converged").get<bool>());
    const json& parameters = report.at("parameters");
    ASSERT_EQ(parameters.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(parameters[j]["record"], 1);
      const json interval = parameters[j].at("interval");
      ++intervals;
      if (interval[0].get<double>() <= truth[j] && truth[j] <= interval[1].get<double>()) ++covered;
      // The half-width is 1.96 standard errors, in the logarithm for a log
      // parameter (whose standard error is x times that of ln x).
      const double estimate = parameters[j]["estimate"], error = parameters[j]["std_error"];
      const double low = interval[0], high = interval[1];
      if (parameters[j]["log"].get<bool>()) {
        EXPECT_NEAR(std::log(high / estimate), 1.959963984540054 * error / estimate, 1e-9);
        EXPECT_NEAR(std::log(estimate / low), 1.959963984540054 * error / estimate, 1e-9);
      } else {
        EXPECT_NEAR(high - estimate, 1.959963984540054 * error, 1e-9 * estimate);
        EXPECT_NEAR(estimate - low, 1.959963984540054 * error, 1e-9 * estimate);
      }
    }
  }
  EXPECT_GE(covered, 54) << covered << " of " << intervals << " intervals hold the true value";
}

// The report's names, its fitted values (velk_evaluate at the estimates)
// and its residuals.
TEST(Fit, JsonReportsParametersAndTheFitAtTheEstimates) {
  const json report = FitJson({SyntheticData(7), FitChainFile()});
  const json& p = report.at("parameters");
  EXPECT_EQ(p[0]["name"], "velocity");
  EXPECT_EQ(p[1]["name"], "dispersivity");
  EXPECT_EQ(p[2]["name"], "decay");
  EXPECT_EQ(p[0]["label"], "1.velocity");
  const Leg estimated = {p[0]["estimate"], p[1]["estimate"], p[2]["estimate"]};
  const EngineCurve curve = EngineValues(PathList(estimated), Times());
  const json& residuals = report.at("residuals");
  ASSERT_EQ(residuals.size(), 100u);
  double chiSquare = 0.0;
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(residuals[i]["fit"].get<double>(), curve.values[i]);
    const double r = residuals[i]["value"].get<double>() - curve.values[i];
    EXPECT_EQ(residuals[i]["residual"].get<double>(), r);
    chiSquare += std::pow(r / residuals[i]["sigma"].get<double>(), 2);
  }
  EXPECT_NEAR(report["goodness_of_fit"]["chi_square"].get<double>(), chiSquare, 1e-9 * chiSquare);
  EXPECT_EQ(report["goodness_of_fit"]["degrees_of_freedom"], 97);
  ASSERT_EQ(report["correlation"].size(), 3u);
  EXPECT_EQ(report["correlation"][1][1], 1.0);
}

// Too few iterations: exit status 3, "converged": false with the reason,
// and the last iterate, which has moved from the initial values, without
// standard errors or intervals.
TEST(Fit, NonConvergenceIsReportedWithTheLastIterate) {
  const json report = FitJson({SyntheticData(3), FitChainFile(), "--max-iterations", "2"}, 3);
  EXPECT_FALSE(report.at("converged").get<bool>());
  EXPECT_NE(report.at("reason").get<std::string>().find("iteration limit (2)"), std::string::npos);
  EXPECT_EQ(report.at("iterations"), 2);
  EXPECT_NE(report["parameters"][0]["estimate"].get<double>(), 0.5);
  for (const json& parameter : report["parameters"]) {
    EXPECT_TRUE(parameter["std_error"].is_null()) << parameter;
    EXPECT_TRUE(parameter["interval"].is_null()) << parameter;
  }
  const ToolRun table = RunVelk({"fit", SyntheticData(3), FitChainFile(), "--max-iterations", "2"});
  EXPECT_EQ(table.status, 3);
  EXPECT_NE(table.out.find("NOT CONVERGED"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("last iterate"), std::string::npos);
}

// A leg's output depends on velocity and retardation only through their
// ratio: freeing both leaves them without standard errors, named together,
// while the dispersivity and decay keep theirs.
TEST(Fit, ParametersTheDataCannotTellApartGetNoStandardError) {
  const json report =
      FitJson({SyntheticData(5), FitChainFile(R"({"fit": 1.5, "low": 0.1, "high": 10})")});
  const json& p = report.at("parameters");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[2]["name"], "retardation");
  for (std::size_t j : {0u, 2u}) {
    EXPECT_TRUE(p[j]["std_error"].is_null()) << p[j];
    EXPECT_FALSE(p[j]["identifiable"].get<bool>());
  }
  for (std::size_t j : {1u, 3u}) EXPECT_GT(p[j]["std_error"].get<double>(), 0.0) << p[j];
  ASSERT_EQ(report["not_identifiable"].size(), 1u);
  EXPECT_EQ(report["not_identifiable"][0], json::array({"1.velocity", "1.retardation"}));
  // The ratio is still determined: R/v as in the true chain.
  EXPECT_NEAR(p[2]["estimate"].get<double>() / p[0]["estimate"].get<double>(), 1.0 / 0.8, 0.01);
}

// Unweighted data fit alike at any scale: the same noisy curve from an
// inventory of 10 and of 1e-7 (outputs of about 1e-8, as a daughter's often
// are) gives the same estimates, near the truth.  Before the solver's
// residuals were scaled, the small curve passed the gradient test at the
// initial values and was reported converged there.
TEST(Fit, UnweightedDataOfAnyScaleFitAlike) {
  const std::vector<double> times = Times();
  const EngineCurve exact = EngineValues(PathList(TrueLeg), times);
  std::vector<double> estimates[2];
  const double scales[2] = {1.0, 1e-8};
  for (int k = 0; k < 2; ++k) {
    std::mt19937_64 generator(11);
    std::string csv = "time,value\n";
    for (std::size_t i = 0; i < times.size(); ++i) {
      char line[120];
      std::snprintf(line, sizeof line, "%.17g,%.17g\n", times[i],
                    scales[k] * (exact.values[i] + 0.01 * NormalDeviate(generator)));
      csv += line;
    }
    const std::string data = OutputPath("unweighted" + std::to_string(k) + ".csv");
    WriteFile(data, csv);
    std::string text = FitChainText;
    text.replace(text.find("RETARDATION"), 11, "1");
    text.replace(text.find("\"inventory\": 10"), 15, k == 0 ? "\"inventory\": 10" : "\"inventory\": 1e-7");
    const std::string chain = OutputPath("unweighted" + std::to_string(k) + ".json");
    WriteFile(chain, text);
    const json report = FitJson({data, chain});
    ASSERT_TRUE(report.at("converged").get<bool>()) << report.at("reason");
    for (const json& parameter : report.at("parameters")) estimates[k].push_back(parameter.at("estimate"));
  }
  const double truth[] = {TrueLeg.velocity, TrueLeg.dispersivity, TrueLeg.decay};
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_LT(RelativeError(estimates[1][j], estimates[0][j]), 1e-6) << j;
    EXPECT_LT(RelativeError(estimates[0][j], truth[j]), 0.2) << j;
  }
}

// Bad data files and bad free parameters: exit 2, the file and line.
TEST(Fit, BadDataAndBadFreeParametersAreRefused) {
  struct Case {
    const char* label;
    const char* data;   // the data file's text ("" keeps good data)
    const char* chain;  // the fit chain's text ("" keeps the good chain)
    std::vector<std::string> message;
  };
  const char* good = "time,value,sigma\n1,0.1,0.01\n2,0.2,0.01\n3,0.3,0.01\n4,0.2,0.01\n";
  const Case cases[] = {
      {"unsorted times", "time,value,sigma\n1,0.1,0.01\n3,0.2,0.01\n2,0.3,0.01\n4,0.1,0.01\n", "",
       {".csv:4:", "time 2 does not follow", "times must increase"}},
      {"negative sigma", "time,value,sigma\n1,0.1,0.01\n2,0.2,-0.01\n3,0.3,0.01\n4,0.1,0.01\n", "",
       {".csv:3:", "sigma -0.01 must be positive"}},
      {"zero sigma", "# comment\ntime,value,sigma\n1,0.1,0\n2,0.2,0.01\n3,0.3,0.01\n4,0.1,0.01\n", "",
       {".csv:3:", "sigma 0 must be positive"}},
      {"NaN value", "time,value\n1,0.1\n2,nan\n3,0.3\n4,0.1\n", "", {".csv:3:", "value \"nan\" is not a finite number"}},
      {"value beyond double range", "1,0.1\n2,1e400\n3,0.3\n4,0.1\n", "", {".csv:2:", "\"1e400\" is not a finite number"}},
      {"not a number", "time,value\n1,0.1\n2,abc\n3,0.3\n4,0.1\n", "", {".csv:3:", "value \"abc\" is not a number"}},
      {"missing field", "time,value,sigma\n1,0.1,0.01\n2,0.2\n3,0.3,0.01\n4,0.1,0.01\n", "",
       {".csv:3:", "2 fields", "time, value and sigma"}},
      {"bad header", "time,concentration\n1,0.1\n", "", {".csv:1:", "the header must be"}},
      {"time not positive", "time,value\n0,0.1\n1,0.1\n2,0.3\n3,0.1\n", "", {".csv:2:", "time 0 is not positive"}},
      {"no rows", "time,value\n", "", {"no data rows"}},
      {"fewer rows than parameters", "time,value\n1,0.1\n2,0.3\n", "",
       {".csv: 2 data points for 3 free parameters", "more points than free parameters"}},
      {"no positive value", "time,value,sigma\n1,-0.1,0.01\n2,-0.2,0.01\n3,0,0.01\n4,-0.3,0.01\n", "",
       {".csv: no value is positive", "cannot be fitted"}},
      {"low above high", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1},
        {"kind": "dispersive", "velocity": {"fit": 1, "low": 5, "high": 2}, "dispersivity": 1, "retardation": 1, "decay": 0, "length": 12}])",
       {"free parameter 1.velocity", "\"low\" must be below \"high\""}},
      {"initial outside the bounds", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1},
        {"kind": "dispersive", "velocity": {"fit": 20, "high": 10}, "dispersivity": 1, "retardation": 1, "decay": 0, "length": 12}])",
       {"free parameter 1.velocity", "lies outside"}},
      {"misspelt key", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1},
        {"kind": "dispersive", "velocity": {"fit": 1, "hihg": 10}, "dispersivity": 1, "retardation": 1, "decay": 0, "length": 12}])",
       {"unknown key \"hihg\"", "did you mean \"high\"?"}},
      {"a free parameter in a raw path list", "", R"([0, 7, {"fit": 0.5}, 0, 10, 0, 1])",
       {"stand in named records"}},
      {"a free parameter that is not one", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1, "note": {"fit": 1}}])",
       {"0.note is not a parameter of the chain"}},
      {"log with a zero start", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": {"fit": 0, "log": true}, "inventory": 10, "start": 0, "amplitude": 1},
        {"kind": "dispersive", "velocity": 1, "dispersivity": 1, "retardation": 1, "decay": 0, "length": 12}])",
       {"free parameter 0.decay", "positive initial value"}},
      {"no free parameter", "", R"([{"kind": "first-order-source", "rate": 0.5, "decay": 0, "inventory": 10, "start": 0, "amplitude": 1}])",
       {"no free parameter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string data = OutputPath(std::string(c.label).substr(0, 12) + ".csv");
    WriteFile(data, *c.data ? c.data : good);
    std::string chain = FitChainFile();
    if (*c.chain) {
      chain = OutputPath(std::string(c.label).substr(0, 12) + ".json");
      WriteFile(chain, c.chain);
    }
    const ToolRun run = RunVelk({"fit", data, chain});
    EXPECT_EQ(run.status, 2);
    for (const std::string& part : c.message)
      EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A bound below the true decay (0.005): the estimate is pressed against it
// and flagged, the others are not.
TEST(Fit, AnEstimateOnItsBoundIsFlagged) {
  std::string text = FitChainText;
  text.replace(text.find("RETARDATION"), 11, "1");
  const std::string wide = R"("decay": {"fit": 0.02, "low": 0, "high": 1})";
  text.replace(text.find(wide), wide.size(), R"("decay": {"fit": 0.0005, "low": 0, "high": 0.001})");
  const std::string chain = OutputPath("bounded-decay.json");
  WriteFile(chain, text);
  const json report = FitJson({SyntheticData(7), chain});
  ASSERT_TRUE(report.at("converged").get<bool>()) << report.at("reason");
  const json& p = report.at("parameters");
  EXPECT_FALSE(p[0]["at_bound"].get<bool>());
  EXPECT_FALSE(p[1]["at_bound"].get<bool>());
  EXPECT_TRUE(p[2]["at_bound"].get<bool>()) << p[2];
  EXPECT_NEAR(p[2]["estimate"].get<double>(), 0.001, 1e-9);
}

// Data the chain cannot follow from its initial values: at times long before
// anything arrives, every value and derivative is 0.  The fit ends at once,
// not converged (exit 3), saying why, and gives no standard errors.
TEST(Fit, DataBeforeAnyArrivalEndAtOnceWithTheReason) {
  const std::string data = OutputPath("before-arrival.csv");
  WriteFile(data, "time,value\n1e-300,0.1\n2e-300,0.2\n3e-300,0.1\n4e-300,0.3\n5e-300,0.1\n");
  const json report = FitJson({data, FitChainFile()}, 3);
  EXPECT_FALSE(report.at("converged").get<bool>());
  EXPECT_NE(report.at("reason").get<std::string>().find("no free parameter changes the chain's values"),
            std::string::npos)
      << report.at("reason");
  EXPECT_EQ(report.at("iterations"), 0);
  for (const json& parameter : report["parameters"]) EXPECT_TRUE(parameter["std_error"].is_null());
}

// A fit of many points says on standard error what it does, iteration by
// iteration, and its report stays on standard output.
TEST(Fit, LargeFitsShowTheirProgress) {
  std::string csv = "time,value\n";
  const std::vector<double> times = [] {
    std::vector<double> t;
    for (int i = 0; i < 12000; ++i) t.push_back(1.0 + 59.0 * i / 11999.0);
    return t;
  }();
  const EngineCurve exact = EngineValues(PathList(TrueLeg), times);
  for (std::size_t i = 0; i < times.size(); ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%.17g,%.17g\n", times[i], exact.values[i]);
    csv += line;
  }
  const std::string data = OutputPath("large.csv");
  WriteFile(data, csv);
  const ToolRun run = RunVelk({"fit", data, FitChainFile(), "--max-iterations", "2", "--format", "json"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("12000 points, 3 free parameters"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("iteration 1, chi-square"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("iteration 2, chi-square"), std::string::npos) << run.err;
  EXPECT_EQ(json::parse(run.out).at("data").at("points"), 12000);
}

// The bundled example fits, and --plot draws it.
TEST(Fit, BundledExampleFitsAndPlots) {
  const std::string plot = OutputPath("fit.svg");
  const ToolRun run = RunVelk({"fit", "examples/measured_breakthrough.csv", "examples/fit-leg.json",
                               "--plot", plot});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("converged after"), std::string::npos);
  EXPECT_NE(ReadFile(plot).find("<svg"), std::string::npos);
}

}  // namespace
