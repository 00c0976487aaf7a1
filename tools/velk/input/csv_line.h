// One line of a CSV input file (a batch of parameter sets, measured data)
// split into its fields: commas separate them, a field may be quoted ("a,
// b", with "" for a quote), blanks around a field are dropped.  A line
// holding a NUL byte or bytes that are not UTF-8 is refused with the
// column of the first (input_text.h).
#ifndef VELK_TOOL_INPUT_CSV_LINE_H
#define VELK_TOOL_INPUT_CSV_LINE_H

#include <string>
#include <vector>

namespace velk_tool {

// `where` ("file.csv:4") prefixes the message of a refused line.
std::vector<std::string> SplitCsvLine(const std::string& line, const std::string& where);

}  // namespace velk_tool

#endif
