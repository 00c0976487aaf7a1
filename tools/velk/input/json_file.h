// Reading a JSON input file (a chain file, a batch file): within a size
// bound (bounded_file.h), with every syntax error, number outside the range
// of doubles and duplicate key reported with its file, line and column.
#ifndef VELK_TOOL_INPUT_JSON_FILE_H
#define VELK_TOOL_INPUT_JSON_FILE_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace velk_tool {

// `what` names the file in messages ("chain file").
nlohmann::json ReadJsonFile(const std::string& path, std::size_t maxBytes, const std::string& what);

// Where a text begins in its file, so that messages about a piece of a file
// (one chain of a streamed batch) give the file's line and column.
struct TextStart {
  long line = 1;
  long column = 1;
};

// Parses JSON text; `origin` prefixes every message ("a.json").
nlohmann::json ParseJsonText(const std::string& text, const std::string& origin, TextStart start = {});

}  // namespace velk_tool

#endif
