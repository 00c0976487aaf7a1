// A batch file's JSON array of chains, read element by element without
// holding the document: [<chain>, <chain>, ...] or {"chains": [...]}.  The
// scan follows only the array's own structure (brackets, braces, strings
// and their escapes); each element's text is handed out with its place in
// the file, to be parsed on its own (ParseJsonText with a TextStart), so
// that a message about a chain gives the file's line and column.
#ifndef VELK_TOOL_INPUT_JSON_ARRAY_STREAM_H
#define VELK_TOOL_INPUT_JSON_ARRAY_STREAM_H

#include <string>

#include "input/json_file.h"
#include "input/line_stream.h"

namespace velk_tool {

class JsonArrayStream {
 public:
  // Within the size bound of LineStream; `what` names the file ("batch file").
  JsonArrayStream(const std::string& path, std::size_t maxBytes, const std::string& what);

  // The next element's text and where it starts; false after the array's
  // end.  The array's structure is checked as it is read: an empty array,
  // a missing comma, text after the end are refused with their place.
  bool Next(std::string& text, TextStart& start);

 private:
  bool Peek(char& c);
  void Take();
  void SkipSpace();
  void Expect(char wanted, const char* reason);
  [[noreturn]] void Refuse(const std::string& reason);

  std::string path_;
  LineStream lines_;
  std::string line_;
  std::size_t at_ = 0;
  bool haveLine_ = false;
  bool atEnd_ = false;
  bool started_ = false;
  bool done_ = false;
  bool objectForm_ = false;
  std::size_t count_ = 0;
};

}  // namespace velk_tool

#endif
