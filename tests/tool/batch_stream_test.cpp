// velk batch streamed in blocks: a batch of many blocks (the block size set
// small by VELK_BATCH_BLOCK_ROWS) gives, byte for byte, the CSV the tool has
// always written for the engine's values, whatever the thread count; the
// NetCDF-4 output holds the same doubles; a failed run leaves no file; the
// progress bar erases its line.
//
// Expected bytes are built here from velk_evaluate's values, each number
// printed the documented way: %.Pg with P the first of 15, 16 and 17 digits
// that reads back as the same double.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "tool_test_support.h"
#include "velk_eng.h"

namespace {

const std::vector<double> Times = {1e-4, 0.5, 3, 7.5, 12, 40, 150, 2e5};
const std::string TimesText = "0.0001,0.5,3,7.5,12,40,150,200000";

// Sets VELK_BATCH_BLOCK_ROWS for the runs of one test.
class BlockRows {
 public:
  explicit BlockRows(const char* rows) { setenv("VELK_BATCH_BLOCK_ROWS", rows, 1); }
  ~BlockRows() { unsetenv("VELK_BATCH_BLOCK_ROWS"); }
};

std::string Printed(double value) {
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

struct Draw {
  double rate, velocity, dispersivity;
};

// 150 draws: more than nine blocks of 16 rows and a part block; values with
// long and short decimal forms alike.
std::vector<Draw> Draws() {
  std::vector<Draw> draws;
  for (int i = 0; i < 150; ++i)
    draws.push_back({0.05 + 0.01 * (i % 7), 0.8 + 0.05 * (i % 11), i % 3 == 0 ? 0.25 : 0.2 + 0.03 * (i % 13)});
  return draws;
}

std::vector<double> PathListOf(const Draw& d) {
  return {0, 7, d.rate, 0, 2, 0, 3, 1, 7, d.velocity, d.dispersivity, 1, 0.01, 10};
}

std::string SampleCsv(const std::vector<Draw>& draws) {
  std::string csv = "name,0.rate,1.velocity,1.dispersivity\n";
  char line[160];
  for (std::size_t i = 0; i < draws.size(); ++i) {
    std::snprintf(line, sizeof line, "%sdraw %zu,%.17g,%.17g,%.17g\n", i % 40 == 5 ? "# a comment\n" : "",
                  i + 1, draws[i].rate, draws[i].velocity, draws[i].dispersivity);
    csv += line;
  }
  return csv;
}

// The long layout as the README gives it: chain,name,time,value,error.
std::string ExpectedLongCsv(const std::vector<Draw>& draws, const std::vector<double>& times) {
  std::string csv = "chain,name,time,value,error\n";
  for (std::size_t c = 0; c < draws.size(); ++c) {
    const EngineCurve engine = EngineValues(PathListOf(draws[c]), times);
    for (std::size_t i = 0; i < times.size(); ++i)
      csv += std::to_string(c + 1) + ",draw " + std::to_string(c + 1) + "," + Printed(times[i]) + "," +
             Printed(engine.values[i]) + "," + Printed(engine.errors[i]) + "\n";
  }
  return csv;
}

std::string ExpectedWideCsv(const std::vector<Draw>& draws, const std::vector<double>& times) {
  std::string csv = "chain,name";
  for (double time : times) csv += "," + Printed(time) + "," + Printed(time) + " error";
  csv += "\n";
  for (std::size_t c = 0; c < draws.size(); ++c) {
    const EngineCurve engine = EngineValues(PathListOf(draws[c]), times);
    csv += std::to_string(c + 1) + ",draw " + std::to_string(c + 1);
    for (std::size_t i = 0; i < times.size(); ++i)
      csv += "," + Printed(engine.values[i]) + "," + Printed(engine.errors[i]);
    csv += "\n";
  }
  return csv;
}

std::vector<std::string> BatchArguments(const std::string& csv, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"batch", csv, "--template", "tests/tool/data/source-leg.json",
                                        "--times", TimesText};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Names in the folder of `path` that begin with ".BASE" (the temporaries
// of an output named BASE).
std::vector<std::string> TemporariesOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = path.substr(0, slash), prefix = "." + path.substr(slash + 1);
  std::vector<std::string> found;
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory))
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.push_back(entry->d_name);
    closedir(directory);
  }
  return found;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// 150 rows in blocks of 16: the long and the wide CSV are, byte for byte,
// the engine's values printed as the tool always printed them (times such
// as 0.0001 and 200000 keep %g's fixed notation).
TEST(BatchStream, BlocksGiveTheDocumentedBytes) {
  const std::vector<Draw> draws = Draws();
  const std::string csv = OutputPath("sample.csv");
  WriteFile(csv, SampleCsv(draws));
  const BlockRows blocks("16");
  const ToolRun longRun = RunVelk(BatchArguments(csv, {"-j", "4"}));
  ASSERT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_EQ(longRun.out, ExpectedLongCsv(draws, Times));
  const ToolRun wideRun = RunVelk(BatchArguments(csv, {"-j", "4", "--layout", "wide"}));
  ASSERT_EQ(wideRun.status, 0) << wideRun.err;
  EXPECT_EQ(wideRun.out, ExpectedWideCsv(draws, Times));
}

// Thread counts and block sizes change no byte, for either engine, for a
// CSV sample and a JSON array alike.
TEST(BatchStream, ThreadsAndBlocksChangeNoByte) {
  const std::string csv = OutputPath("sample.csv");
  WriteFile(csv, SampleCsv(Draws()));
  struct Setting {
    const char* blockRows;
    const char* threads;
  };
  const std::vector<Setting> settings = {{"100000", "1"}, {"1", "3"}, {"7", "1"}, {"16", "8"}, {"64", "15"}};
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--faithful"},
        std::vector<std::string>{"--layout", "wide"}}) {
    std::vector<std::string> outputs;
    for (const Setting& setting : settings) {
      const BlockRows blocks(setting.blockRows);
      std::vector<std::string> arguments = BatchArguments(csv, extra);
      arguments.insert(arguments.end(), {"-j", setting.threads});
      const ToolRun run = RunVelk(arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      outputs.push_back(run.out);
    }
    for (std::size_t s = 1; s < outputs.size(); ++s)
      EXPECT_EQ(outputs[s], outputs[0]) << "block rows " << settings[s].blockRows << ", threads "
                                        << settings[s].threads;
  }
  std::vector<std::string> jsonOutputs;
  for (const Setting& setting : settings) {
    const BlockRows blocks(setting.blockRows);
    const ToolRun run = RunVelk({"batch", "examples/chains.json", "--times", TimesText, "-j", setting.threads});
    ASSERT_EQ(run.status, 0) << run.err;
    jsonOutputs.push_back(run.out);
  }
  for (std::size_t s = 1; s < jsonOutputs.size(); ++s) EXPECT_EQ(jsonOutputs[s], jsonOutputs[0]);
}

// The NetCDF-4 file, read back with the netCDF C API, holds the CSV's
// numbers bit for bit, the chain numbers and names, the times, and the
// template's units.
TEST(BatchStream, NetcdfHoldsTheCsvValues) {
  const std::vector<Draw> draws = Draws();
  const std::string csv = OutputPath("sample.csv");
  WriteFile(csv, SampleCsv(draws));
  const std::string templateFile = OutputPath("template.json");
  WriteFile(templateFile, "{\"name\": \"leg\", \"time_unit\": \"yr\", \"output_unit\": \"mol/yr\", \"chain\": " +
                              ReadFile(VELK_SOURCE_DIR "/tests/tool/data/source-leg.json") + "}");
  const std::string netcdf = OutputPath("results.nc");
  const BlockRows blocks("16");
  const std::vector<std::string> common = {"batch", csv, "--template", templateFile, "--times", TimesText};
  std::vector<std::string> toCsv = common, toNetcdf = common;
  toNetcdf.insert(toNetcdf.end(), {"-o", netcdf});
  const ToolRun csvRun = RunVelk(toCsv);
  const ToolRun netcdfRun = RunVelk(toNetcdf);
  ASSERT_EQ(csvRun.status, 0) << csvRun.err;
  ASSERT_EQ(netcdfRun.status, 0) << netcdfRun.err;
  EXPECT_EQ(netcdfRun.out, "");
  const auto rows = ParseCsv(csvRun.out);
  ASSERT_EQ(rows.size(), 1 + draws.size() * Times.size());

  int file = -1;
  ASSERT_EQ(nc_open(netcdf.c_str(), NC_NOWRITE, &file), NC_NOERR);
  int format = 0;
  EXPECT_EQ(nc_inq_format(file, &format), NC_NOERR);
  EXPECT_EQ(format, NC_FORMAT_NETCDF4);
  int chainDim = -1, timeDim = -1;
  std::size_t chains = 0, times = 0;
  ASSERT_EQ(nc_inq_dimid(file, "chain", &chainDim), NC_NOERR);
  ASSERT_EQ(nc_inq_dimid(file, "time", &timeDim), NC_NOERR);
  nc_inq_dimlen(file, chainDim, &chains);
  nc_inq_dimlen(file, timeDim, &times);
  ASSERT_EQ(chains, draws.size());
  ASSERT_EQ(times, Times.size());
  auto variable = [&](const char* name) {
    int id = -1;
    EXPECT_EQ(nc_inq_varid(file, name, &id), NC_NOERR) << name;
    return id;
  };
  auto text = [&](const char* name, const char* attribute) {
    std::size_t length = 0;
    if (nc_inq_attlen(file, variable(name), attribute, &length) != NC_NOERR) return std::string("(none)");
    std::string value(length, '\0');
    nc_get_att_text(file, variable(name), attribute, value.data());
    return value;
  };
  std::vector<double> timeValues(times), values(chains * times), errors(chains * times);
  std::vector<int> numbers(chains);
  std::vector<char*> names(chains);
  ASSERT_EQ(nc_get_var_double(file, variable("time"), timeValues.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(file, variable("value"), values.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(file, variable("error"), errors.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_int(file, variable("chain"), numbers.data()), NC_NOERR);
  ASSERT_EQ(nc_get_var_string(file, variable("name"), names.data()), NC_NOERR);
  EXPECT_EQ(timeValues, Times);
  EXPECT_EQ(text("time", "units"), "yr");
  EXPECT_EQ(text("value", "units"), "mol/yr");
  EXPECT_EQ(text("error", "units"), "mol/yr");
  for (std::size_t c = 0; c < chains; ++c) {
    EXPECT_EQ(numbers[c], static_cast<int>(c + 1));
    EXPECT_EQ(std::string(names[c]), "draw " + std::to_string(c + 1));
    for (std::size_t i = 0; i < times; ++i) {
      const auto& row = rows[1 + c * times + i];
      // Bit for bit: the CSV's text reads back as exactly the file's double.
      EXPECT_EQ(ToDouble(row.at(3)), values[c * times + i]) << "chain " << c + 1 << ", time " << i;
      EXPECT_EQ(ToDouble(row.at(4)), errors[c * times + i]) << "chain " << c + 1 << ", time " << i;
    }
  }
  nc_free_string(chains, names.data());
  nc_close(file);

  // --faithful: the drop-in's values and no error variable.
  const std::string faithful = OutputPath("faithful.nc");
  std::vector<std::string> toFaithful = common;
  toFaithful.insert(toFaithful.end(), {"--faithful", "-o", faithful});
  ASSERT_EQ(RunVelk(toFaithful).status, 0);
  ASSERT_EQ(nc_open(faithful.c_str(), NC_NOWRITE, &file), NC_NOERR);
  int id = -1;
  EXPECT_EQ(nc_inq_varid(file, "error", &id), NC_ENOTVAR);
  ASSERT_EQ(nc_inq_varid(file, "value", &id), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(file, id, values.data()), NC_NOERR);
  EXPECT_EQ(values[0], LibraryValue(PathListOf(draws[0]), Times[0], VELK_DIRECT_SUM, 20));
  nc_close(file);
}

// A JSON batch: units where every chain file gives the same, none where
// they differ (blocks of one chain, so that the units are gathered over
// blocks).
TEST(BatchStream, NetcdfUnitsFromTheChainFiles) {
  const std::string chain = "[0, 7, 0.1, 0, 2, 0, 3]";
  auto unitsOf = [&](const std::string& secondTimeUnit) {
    const std::string batch = OutputPath("units-" + secondTimeUnit + ".json");
    WriteFile(batch, "[{\"name\": \"a\", \"time_unit\": \"yr\", \"output_unit\": \"Bq/yr\", \"chain\": " +
                         chain + "}, {\"name\": \"b\", \"time_unit\": \"" + secondTimeUnit +
                         "\", \"output_unit\": \"Bq/yr\", \"chain\": " + chain + "}]");
    const std::string netcdf = OutputPath("units-" + secondTimeUnit + ".nc");
    const BlockRows blocks("1");
    const ToolRun run = RunVelk({"batch", batch, "--times", "1,2", "-o", netcdf});
    EXPECT_EQ(run.status, 0) << run.err;
    int file = -1, timeId = -1, valueId = -1;
    EXPECT_EQ(nc_open(netcdf.c_str(), NC_NOWRITE, &file), NC_NOERR);
    nc_inq_varid(file, "time", &timeId);
    nc_inq_varid(file, "value", &valueId);
    std::vector<std::string> units;
    for (int id : {timeId, valueId}) {
      std::size_t length = 0;
      if (nc_inq_attlen(file, id, "units", &length) != NC_NOERR) {
        units.push_back("(none)");
        continue;
      }
      std::string text(length, '\0');
      nc_get_att_text(file, id, "units", text.data());
      units.push_back(text);
    }
    nc_close(file);
    return units;
  };
  EXPECT_EQ(unitsOf("yr"), (std::vector<std::string>{"yr", "Bq/yr"}));
  EXPECT_EQ(unitsOf("d"), (std::vector<std::string>{"(none)", "Bq/yr"}));
}

// A row refused after several blocks were written (line 120 of the file):
// exit status 2 with the line's place, and neither the .nc nor a temporary
// left behind; a file that stood at the name before is kept as it was.
TEST(BatchStream, FailedRunLeavesNoNetcdfFile) {
  std::string sample = SampleCsv(Draws());
  std::size_t at = 0;
  for (int line = 1; line < 120; ++line) at = sample.find('\n', at) + 1;
  sample.insert(at, "bad row,0.1,-1,0.5\n");
  const std::string csv = OutputPath("sample.csv");
  WriteFile(csv, sample);
  const BlockRows blocks("16");
  const std::string netcdf = OutputPath("results.nc");
  const ToolRun run = RunVelk(BatchArguments(csv, {"-o", netcdf}));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("sample.csv:120"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(netcdf));
  EXPECT_EQ(TemporariesOf(netcdf), std::vector<std::string>{});

  const std::string kept = OutputPath("kept.nc");
  WriteFile(kept, "what stood here before");
  const ToolRun again = RunVelk(BatchArguments(csv, {"-o", kept}));
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_EQ(ReadFile(kept), "what stood here before");
  EXPECT_EQ(TemporariesOf(kept), std::vector<std::string>{});
}

// With --progress the bar counts every row through, reaches 100% and then
// erases its line: standard error ends with a carriage return after blanks
// over the whole bar.
TEST(BatchStream, ProgressBarErasesItsLine) {
  const std::string csv = OutputPath("sample.csv");
  WriteFile(csv, SampleCsv(Draws()));
  const BlockRows blocks("16");
  const ToolRun run = RunVelk(BatchArguments(csv, {"--progress"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t full = run.err.rfind("100%  150/150 chains");
  ASSERT_NE(full, std::string::npos) << run.err;
  const std::size_t lineStart = run.err.rfind('\r', full);
  const std::size_t lineEnd = run.err.find('\r', full);
  ASSERT_NE(lineStart, std::string::npos);
  ASSERT_NE(lineEnd, std::string::npos);
  const std::string erasure = run.err.substr(lineEnd);
  EXPECT_EQ(erasure, "\r" + std::string(erasure.size() - 2, ' ') + "\r");
  EXPECT_GE(erasure.size() - 2, lineEnd - lineStart - 1) << "the blanks cover the bar";
  EXPECT_EQ(run.err.find('\n'), std::string::npos) << "no line left behind: " << run.err;
}

}  // namespace
