// How the column labels of a batch file count: every number in a label
// ("1.velocity", "0.capacity.2") counts from 0, as in gradient columns,
// fits and studies.  Files written for earlier versions counted records and
// capacity factors from 1 ("2.velocity" was the first leg), so a file that
// could be either is never read by a guess:
//   - a comment line "# labels count from 0" or "# labels count from 1"
//     above the header says which;
//   - without one, a column that names record 0 shows that the file counts
//     from 0 (the earlier numbering had no record 0);
//   - any other file with record columns is refused, with a message that
//     says how to mark it.
#ifndef VELK_TOOL_INPUT_LABEL_NUMBERING_H
#define VELK_TOOL_INPUT_LABEL_NUMBERING_H

#include <optional>
#include <string>
#include <vector>

namespace velk_tool {

// The numbers of today's labels start at 0; those of earlier files at 1.
constexpr int LabelBase = 0;
constexpr int EarlierLabelBase = 1;

// The marker line for a base: "# labels count from 0".
std::string NumberingMarker(int base);

// The base a line states when it is a marker (spaces and case aside).
std::optional<int> MarkedBase(const std::string& line);

// The base of a header's labels: the marker's when there is one, else
// LabelBase when a column names record 0; refuses any other header with
// record columns.  `where` prefixes the message.
int HeaderBase(std::optional<int> marked, const std::vector<std::string>& header,
               const std::string& where);

}  // namespace velk_tool

#endif
