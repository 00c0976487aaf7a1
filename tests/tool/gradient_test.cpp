// velk eval --gradient: one derivative column per parameter, headed
// "d RECORD.parameter" (records from 0, as in the chain file), and "d time",
// each followed by its error column, after the chain's value and error; the
// numbers are velk_evaluate_gradient's own, bit for bit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_test_support.h"
#include "velk.h"

namespace {

// The same four times as TimeValues, as text for the command line. The two must list the same
// times in the same order, since data row i + 1 of the tool's output is compared with entry i of
// the library's.
const std::string Times = "2,5,10,30";
// examples/matrix-diffusion.json by the layout [101, 12, v, alpha, R, mu, L,
// b, theta_m, D_m, R_m, d], the unlimited matrix's depth written 0.
const std::vector<double> MatrixPathList = {0,   7,  1,    0,     1,     0,     1,   101, 12, 10,
                                            1,   1,  0,    100,   0.001, 0.01,  0.001, 10, 0};
const std::vector<double> TimeValues = {2, 5, 10, 30};

// The gradient vectors hold one block per time, each as long as the path list: the derivative at
// time i by element e stands at i * length + e. The other vectors hold one entry per time.
struct Library {
  std::vector<double> values, errors, gradients, gradientErrors, timeDerivatives, timeErrors;
};

Library LibraryGradient(const std::vector<double>& pathList) {
  const std::size_t n = TimeValues.size(), length = pathList.size();
  // The initializers follow the member order. Each buffer gets its full size here because
  // velk_evaluate_gradient writes through bare pointers and cannot grow a vector.
  Library l{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n * length),
            std::vector<double>(n * length), std::vector<double>(n), std::vector<double>(n)};
  const int status = velk_evaluate_gradient(pathList.data(), static_cast<int>(length), TimeValues.data(),
                                            static_cast<int>(n), 0.0, l.values.data(), l.errors.data(),
                                            l.gradients.data(), l.gradientErrors.data(),
                                            l.timeDerivatives.data(), l.timeErrors.data());
  // An ASSERT would not compile in a function that returns a value, so a negative status is
  // recorded as a failure and the buffers are still returned.
  EXPECT_GE(status, 0);
  return l;
}

// The headings and elements written out by hand from the record layouts.
struct Column {
  const char* heading;
  // Counted over the whole list, including the two numbers that open each record: the first record
  // fills 0 to 6 in the matrix list, the second opens with 7 and 8, and its velocity is element 9.
  int element;  // in the path list; -1 for time
};

TEST(Gradient, CsvColumnsAreTheLibrarysDerivatives) {
  struct Case {
    const char* file;
    const std::vector<double>* pathList;
    std::vector<Column> columns;
  };
  // The columns stand in the order the tool prints them, as the test matches them by position. The
  // three capacities of the solubility source move its leg's velocity from element 9 to 12.
  const Case cases[] = {
      {"examples/source-leg-divisor.json", &SourceLegDivisorPathList,
       {{"d 0.rate", 2}, {"d 0.decay", 3}, {"d 0.inventory", 4}, {"d 0.start", 5},
        {"d 0.amplitude", 6}, {"d 1.velocity", 9}, {"d 1.dispersivity", 10},
        {"d 1.retardation", 11}, {"d 1.decay", 12}, {"d 1.length", 13}, {"d 2.divisor", 16},
        {"d time", -1}}},
      {"examples/solubility.json", &SolubilityPathList,
       {{"d 0.rate", 2}, {"d 0.decay", 3}, {"d 0.inventory", 4}, {"d 0.start", 5},
        {"d 0.amplitude", 6}, {"d 0.capacity.0", 7}, {"d 0.capacity.1", 8},
        {"d 0.capacity.2", 9}, {"d 1.velocity", 12}, {"d 1.dispersivity", 13},
        {"d 1.retardation", 14}, {"d 1.decay", 15}, {"d 1.length", 16}, {"d time", -1}}},
      {"examples/matrix-diffusion.json", &MatrixPathList,
       {{"d 0.rate", 2}, {"d 0.decay", 3}, {"d 0.inventory", 4}, {"d 0.start", 5},
        {"d 0.amplitude", 6}, {"d 1.velocity", 9}, {"d 1.dispersivity", 10},
        {"d 1.retardation", 11}, {"d 1.decay", 12}, {"d 1.length", 13}, {"d 1.half_aperture", 14},
        {"d 1.matrix_porosity", 15}, {"d 1.matrix_diffusivity", 16},
        {"d 1.matrix_retardation", 17}, {"d 1.matrix_depth", 18}, {"d time", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = RunVelk({"eval", c.file, "--times", Times, "--gradient", "-f", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), TimeValues.size() + 1);
    // Time, value and error come first, then a pair per column: 12 columns make 27 fields. The
    // size checks are fatal because the loops below index without looking.
    ASSERT_EQ(rows[0].size(), 3 + 2 * c.columns.size());
    EXPECT_EQ(rows[0][2], rows[0][1] + " error");
    const Library library = LibraryGradient(*c.pathList);
    const std::size_t length = c.pathList->size();
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      const Column& column = c.columns[k];
      EXPECT_EQ(rows[0][3 + 2 * k], column.heading);
      EXPECT_EQ(rows[0][4 + 2 * k], std::string(column.heading) + " error");
      for (std::size_t i = 0; i < TimeValues.size(); ++i) {
        SCOPED_TRACE(std::string(column.heading) + " at row " + std::to_string(i + 1));
        // With the matrix list, 19 long, the velocity derivative at the third time is entry 2 * 19
        // + 9 = 47.
        const double expected = column.element < 0 ? library.timeDerivatives[i]
                                                   : library.gradients[i * length + column.element];
        const double expectedError = column.element < 0
                                         ? library.timeErrors[i]
                                         : library.gradientErrors[i * length + column.element];
        // Exact equality holds only if the tool prints enough digits for each double to be read
        // back unchanged.
        EXPECT_EQ(ToDouble(rows[i + 1][3 + 2 * k]), expected);
        EXPECT_EQ(ToDouble(rows[i + 1][4 + 2 * k]), expectedError);
      }
    }
    for (std::size_t i = 0; i < TimeValues.size(); ++i) EXPECT_EQ(ToDouble(rows[i + 1][1]), library.values[i]);
  }
}

// JSON: each chain's "gradient" lists the same columns with their record,
// name, values and errors.
TEST(Gradient, JsonListsTheSameDerivatives) {
  const ToolRun run = RunVelk({"eval", "examples/source-leg-divisor.json", "--times", Times,
                               "--gradient", "-f", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Plain auto copies the array out of the parsed document, a temporary that is gone after this
  // statement; a reference would dangle.
  const auto gradient = nlohmann::json::parse(run.out)["chains"][0]["gradient"];
  ASSERT_EQ(gradient.size(), 12u);
  const Library library = LibraryGradient(SourceLegDivisorPathList);
  // Position 6 counts derivative columns, while the 10 used below is the same parameter's element
  // in the path list.
  const auto& dispersivity = gradient[6];
  EXPECT_EQ(dispersivity["column"], "d 1.dispersivity");
  EXPECT_EQ(dispersivity["record"], 1);
  EXPECT_EQ(dispersivity["name"], "dispersivity");
  for (std::size_t i = 0; i < TimeValues.size(); ++i) {
    EXPECT_EQ(dispersivity["values"][i].get<double>(),
              library.gradients[i * SourceLegDivisorPathList.size() + 10]);
    EXPECT_EQ(dispersivity["errors"][i].get<double>(),
              library.gradientErrors[i * SourceLegDivisorPathList.size() + 10]);
  }
  // Time comes last and belongs to no record, so the key is absent rather than null.
  EXPECT_EQ(gradient[11]["column"], "d time");
  EXPECT_FALSE(gradient[11].contains("record"));
}

// The pair of options is refused as bad input, with exit status 2 and the reason on standard
// error.
TEST(Gradient, RefusedWithFaithful) {
  const ToolRun run = RunVelk({"eval", "examples/source.json", "--times", "2", "--gradient", "--faithful"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--gradient needs the accurate engine"), std::string::npos) << run.err;
}

}  // namespace
