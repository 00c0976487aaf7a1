// Runs the real velk binary, as a user would, and captures what it writes.
#ifndef VELK_TESTS_TOOL_RUN_TOOL_H
#define VELK_TESTS_TOOL_RUN_TOOL_H

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
  int status = -1;         // exit status; -1 when the process did not exit normally
  int signal = 0;          // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// Runs velk with these arguments from the source tree's root, so that paths
// like examples/source.json resolve.
ToolRun RunVelk(const std::vector<std::string>& arguments);

// A fresh path in the test output folder, named after the running test.
std::string OutputPath(const std::string& name);

// A fresh, empty folder in the test output folder, so that its listing
// shows only what a run left in it; and that listing, sorted.
std::string FreshFolder(const std::string& name);
std::vector<std::string> Listing(const std::string& folder);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Lines of CSV text split into fields (no quoting in the fields read here,
// except a quoted name, which is unquoted).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// The drop-in library's own value for a path list.
double LibraryValue(const std::vector<double>& pathList, double time, int32_t method,
                    int32_t terms, double scale = 8.0);

// The accurate engine's values and error estimates for a path list at all
// the times in one call, as velk_evaluate gives them.
struct EngineCurve {
  std::vector<double> values;
  std::vector<double> errors;
  int status = 0;
};
EngineCurve EngineValues(const std::vector<double>& pathList, const std::vector<double>& times,
                         double tolerance = 0.0);

#endif
