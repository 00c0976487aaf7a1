/*
 * Lays out text in memory before it reaches a stream or a caller. TextTable measures its collected
 * rows and then prints them, so Write belongs after the last AddRow; the functions after it turn
 * cells, times and contour settings into strings or JSON and keep no state.
 */
#include "output/table_output.h"

#include <algorithm>
#include <cstdio>

namespace velk_tool {

void TextTable::Write(std::ostream& out) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows_[r].size(); ++c) {
      if (c > 0) line += "  ";
      // widths[c] is the maximum over column c, so this subtraction cannot wrap.
      const std::string padding(widths[c] - rows_[r][c].size(), ' ');
      const bool left = std::find(leftAligned_.begin(), leftAligned_.end(), c) != leftAligned_.end();
      line += left ? rows_[r][c] + padding : padding + rows_[r][c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
    if (r == 0) {
      std::string rule;
      // The rule spans the widest row, even where the header has fewer cells.
      for (std::size_t c = 0; c < widths.size(); ++c) rule += (c > 0 ? "  " : "") + std::string(widths[c], '-');
      out << rule << "\n";
    }
  }
}

std::string CsvRow(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line += ',';
    const std::string& cell = cells[c];
    if (cell.find_first_of(",\"\n\r") == std::string::npos) {
      line += cell;
      continue;
    }
    line += '"';
    for (char ch : cell) {
      // A quote inside the cell is doubled: a"b becomes "a""b".
      if (ch == '"') line += '"';
      line += ch;
    }
    line += '"';
  }
  return line + "\n";
}

std::string TimeText(double time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", time);
  return text;
}

nlohmann::json SettingsJson(const ContourSettings& settings) {
  // Zero terms stands for the closed form, which has no contour parameters to report.
  if (settings.terms == 0) return {{"terms", 0}, {"closedForm", true}};
  return {{"method", MethodName(settings.method)},
          {"terms", settings.terms},
          {"scale", settings.scale},
          {"shift", settings.shift},
          {"aspect", settings.aspect}};
}

}  // namespace velk_tool
