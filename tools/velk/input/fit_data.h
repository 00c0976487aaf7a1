// Measured data for velk fit: a CSV file of times and values, with an
// optional standard deviation (sigma) for each value.
//
//   time,value,sigma        (the header is optional; sigma may be left out)
//   1.0,0.00036,0.0032
//   ...
// The data of a decay chain name the member each row measures, in a
// "member" column (the header is then needed; its columns may stand in any
// order), by the member's name or by the CHAIN:MEMBER name of velk eval's
// columns:
//
//   member,time,value
//   U-234 chain:Th-230,1000,2.1e-5
//   Ra-226,1000,3.4e-6
//
// Blank lines and lines starting with # are skipped.  The times must
// increase (within each member) and be positive, every number must be
// finite, every sigma positive; a bad line is refused with its line number.
#ifndef VELK_TOOL_INPUT_FIT_DATA_H
#define VELK_TOOL_INPUT_FIT_DATA_H

#include <cstddef>
#include <string>
#include <vector>

namespace velk_tool {

// The most rows a data file may hold.
constexpr std::size_t MaxDataRows = 1000000;

struct MeasuredData {
  std::string path;
  std::vector<double> times;
  std::vector<double> values;
  std::vector<double> sigmas;  // all 1 without a sigma column
  bool hasSigma = false;
  std::vector<std::string> members;  // each row's member as written; empty without a member column
  std::vector<int> lines;      // line of the file of each row
};

MeasuredData ReadMeasuredData(const std::string& path);

}  // namespace velk_tool

#endif
