// The legs that only the accurate engine reads (matrix-diffusion, kind 101;
// mobile-immobile, kind 102): the record a chain file gives, the values
// velk_evaluate gives for it, the range checks, and the refusal of every
// path to the drop-in library, which would read them as plain legs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "tool_test_support.h"
#include "velk.h"

namespace {

const std::string Source =
    R"({"kind": "first-order-source", "rate": 1, "decay": 0, "inventory": 1, "start": 0, "amplitude": 1})";
const std::string LegStart = R"("velocity": 10, "dispersivity": 1, "retardation": 1, "decay": 0.001, "length": 100)";

std::string ChainFile(const std::string& leg) {
  const std::string path = OutputPath(std::to_string(std::hash<std::string>{}(leg)) + ".json");
  WriteFile(path, "[" + Source + ",\n " + leg + "]");
  return path;
}

std::vector<double> PathListOf(const ToolRun& run) {
  return nlohmann::json::parse(run.out).at("chains").at(0).at("pathList").get<std::vector<double>>();
}

// The records written by hand from the layout [101, 12, v, alpha, R, mu, L,
// b, theta_m, D_m, R_m, d] and [102, 9, v, alpha, R, mu, L, omega, beta].
TEST(LegKinds, ChainFileGivesTheRecordAndTheEnginesValues) {
  struct Case {
    const char* label;
    std::string leg;
    std::vector<double> record;
  };
  const Case cases[] = {
      {"matrix of depth 0.5",
       R"({"kind": "matrix-diffusion", )" + LegStart +
           R"(, "half_aperture": 0.001, "matrix_porosity": 0.01, "matrix_diffusivity": 0.001, "matrix_retardation": 10, "matrix_depth": 0.5})",
       {101, 12, 10, 1, 1, 0.001, 100, 0.001, 0.01, 0.001, 10, 0.5}},
      {"unlimited matrix: no depth, written 0",
       R"({"kind": "matrix-diffusion", )" + LegStart +
           R"(, "half_aperture": 0.002, "matrix_porosity": 0.05, "matrix_diffusivity": 0.003, "matrix_retardation": 4})",
       {101, 12, 10, 1, 1, 0.001, 100, 0.002, 0.05, 0.003, 4, 0}},
      {"mobile-immobile",
       R"({"kind": "mobile-immobile", )" + LegStart + R"(, "exchange_rate": 0.05, "immobile_capacity": 2})",
       {102, 9, 10, 1, 1, 0.001, 100, 0.05, 2}},
  };
  const std::vector<double> times = {5, 10, 30, 100, 1000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<double> expected = {0, 7, 1, 0, 1, 0, 1};
    expected.insert(expected.end(), c.record.begin(), c.record.end());
    const std::string file = ChainFile(c.leg);
    const ToolRun json = RunVelk({"eval", file, "--times", "5,10,30,100,1000", "-f", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(PathListOf(json), expected);
    const EngineCurve engine = EngineValues(expected, times);
    ASSERT_GE(engine.status, 0);
    const auto values = nlohmann::json::parse(json.out)["chains"][0]["values"].get<std::vector<double>>();
    EXPECT_EQ(values, engine.values);
  }
}

// The matrix example beside the same chain without the matrix: the matrix
// delays and lowers the peak, and its unlimited matrix leaves a tail that
// falls as t^(-3/2) (a decade of time: a factor 10^1.5), where the plain
// leg has long gone to 0.
TEST(LegKinds, MatrixExampleHasTheTailTheNoMatrixChainLacks) {
  const ToolRun run = RunVelk({"eval", "examples/matrix-diffusion.json", "examples/no-matrix.json",
                               "--times", "10,10000,100000", "-f", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 4u);
  const double matrixPeakSide = ToDouble(rows[1][1]), plainPeakSide = ToDouble(rows[1][3]);
  EXPECT_LT(matrixPeakSide, plainPeakSide);
  const double at1e4 = ToDouble(rows[2][1]), at1e5 = ToDouble(rows[3][1]);
  EXPECT_NEAR(at1e4 / at1e5, std::pow(10.0, 1.5), 0.05 * std::pow(10.0, 1.5));
  EXPECT_EQ(ToDouble(rows[2][3]), 0.0);
  const ToolRun mobile = RunVelk({"eval", "examples/mobile-immobile.json", "--times", "10,100"});
  EXPECT_EQ(mobile.status, 0) << mobile.err;
}

// Each bad parameter: exit 2, the record and the rule in the message.
TEST(LegKinds, OutOfRangeParametersAreRefused) {
  struct Case {
    const char* label;
    std::string extra;  // the new kind's own parameters
    const char* kind;
    std::string message;
  };
  const std::string matrixRest = R"("matrix_diffusivity": 0.001, "matrix_retardation": 10)";
  const Case cases[] = {
      {"negative porosity", R"("half_aperture": 0.001, "matrix_porosity": -0.1, )" + matrixRest,
       "matrix-diffusion", "\"matrix_porosity\" must be between 0 and 1, got -0.1"},
      {"porosity above 1", R"("half_aperture": 0.001, "matrix_porosity": 1.5, )" + matrixRest,
       "matrix-diffusion", "\"matrix_porosity\" must be between 0 and 1, got 1.5"},
      {"zero aperture", R"("half_aperture": 0, "matrix_porosity": 0.01, )" + matrixRest,
       "matrix-diffusion", "\"half_aperture\" must be positive, got 0"},
      {"zero matrix diffusivity",
       R"("half_aperture": 0.001, "matrix_porosity": 0.01, "matrix_diffusivity": 0, "matrix_retardation": 10)",
       "matrix-diffusion", "\"matrix_diffusivity\" must be positive, got 0"},
      {"negative depth",
       R"("half_aperture": 0.001, "matrix_porosity": 0.01, )" + matrixRest + R"(, "matrix_depth": -1)",
       "matrix-diffusion", "\"matrix_depth\" must not be negative, got -1"},
      {"missing porosity", R"("half_aperture": 0.001, )" + matrixRest, "matrix-diffusion",
       "missing \"matrix_porosity\""},
      {"negative exchange rate", R"("exchange_rate": -0.05, "immobile_capacity": 2)", "mobile-immobile",
       "\"exchange_rate\" must not be negative, got -0.05"},
      {"negative capacity", R"("exchange_rate": 0.05, "immobile_capacity": -2)", "mobile-immobile",
       "\"immobile_capacity\" must not be negative, got -2"},
      {"a matrix parameter on the exchange leg",
       R"("exchange_rate": 0.05, "immobile_capacity": 2, "half_aperture": 1)", "mobile-immobile",
       "unknown parameter \"half_aperture\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file =
        ChainFile(std::string(R"({"kind": ")") + c.kind + "\", " + LegStart + ", " + c.extra + "}");
    const ToolRun run = RunVelk({"eval", file, "--times", "10"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("record 1 (" + std::string(c.kind) + ")"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Every command that hands a chain to the drop-in library refuses these
// legs, named or raw, before it evaluates anything.
TEST(LegKinds, DropInPathsRefuseThem) {
  const std::string raw = OutputPath("raw.json");
  WriteFile(raw, "[0, 7, 1, 0, 1, 0, 1, 102, 9, 10, 1, 1, 0, 100, 0.05, 2]");
  const std::string batch = OutputPath("batch.json");
  WriteFile(batch, "[" + ReadFile(VELK_SOURCE_DIR "/examples/no-matrix.json") + ", " +
                       ReadFile(VELK_SOURCE_DIR "/examples/matrix-diffusion.json") + "]");
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* refusal;
  };
  const Case cases[] = {
      {"eval --faithful", {"eval", "examples/matrix-diffusion.json", "--times", "10", "--faithful"},
       "--faithful cannot evaluate it"},
      {"eval --faithful, raw list", {"eval", raw, "--times", "10", "--faithful"},
       "--faithful cannot evaluate it"},
      {"check", {"check", "examples/mobile-immobile.json", "--times", "10"},
       "velk check measures the drop-in library"},
      {"batch --faithful", {"batch", batch, "--times", "10", "--faithful"},
       "--faithful cannot evaluate it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolRun run = RunVelk(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("only the accurate engine reads"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Without --faithful the raw list and the batch are evaluated.
  EXPECT_EQ(RunVelk({"eval", raw, "--times", "10"}).status, 0);
  EXPECT_EQ(RunVelk({"batch", batch, "--times", "10"}).status, 0);
}

// A raw record of kind 101 must be as long as the matrix leg's layout.
TEST(LegKinds, RawMatrixRecordNeedsItsLength) {
  const std::string raw = OutputPath("short.json");
  WriteFile(raw, "[0, 7, 1, 0, 1, 0, 1, 101, 7, 10, 1, 1, 0, 100]");
  const ToolRun run = RunVelk({"eval", raw, "--times", "10"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("a leg with matrix diffusion needs 12"), std::string::npos) << run.err;
}

}  // namespace
