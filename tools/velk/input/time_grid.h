// The evaluation times, from the --times option.
//
//   1,2,5              the listed times
//   lin:START:STOP:N   N times evenly spaced from START to STOP, both included
//   log:START:STOP:N   N times evenly spaced in log(t) from START to STOP
//
// Times are positive, finite and strictly increasing; a range needs N >= 2
// and STOP > START.  The first and last times of a range are START and STOP
// exactly.
#ifndef VELK_TOOL_INPUT_TIME_GRID_H
#define VELK_TOOL_INPUT_TIME_GRID_H

#include <string>
#include <vector>

namespace velk_tool {

// The most times one --times option may give.
constexpr long MaxTimeCount = 1000000;

std::vector<double> ParseTimes(const std::string& timesText);

// One-paragraph description for --help.
extern const char* const TimesHelp;

}  // namespace velk_tool

#endif
