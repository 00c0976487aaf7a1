// Text output shared by the commands: an aligned table, CSV rows, the
// settings as JSON, and times for tables.
#ifndef VELK_TOOL_OUTPUT_TABLE_OUTPUT_H
#define VELK_TOOL_OUTPUT_TABLE_OUTPUT_H

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "evaluation/evaluation.h"

namespace velk_tool {

// Columns aligned to their widest cell (numbers to the right, a text column
// to the left), two blanks apart; the first row is the header, underlined.
class TextTable {
 public:
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void AlignLeft(std::size_t column) { leftAligned_.push_back(column); }
  void Write(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::size_t> leftAligned_;
};

// One CSV line with its line feed; a cell holding a comma, quote or line
// break is quoted.
std::string CsvRow(const std::vector<std::string>& cells);

// A time for a table: 8 significant digits.
std::string TimeText(double time);

nlohmann::json SettingsJson(const ContourSettings& settings);

}  // namespace velk_tool

#endif
