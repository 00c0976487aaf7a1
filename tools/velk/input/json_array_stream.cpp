/*
 * Cuts a JSON array of chains into the text of its elements, holding one line and one element at a
 * time. Peek and Take turn the lines back into characters, and Next scans them, resuming where the
 * previous call stopped. Brackets and strings are followed only to find where an element ends, so
 * errors inside an element pass through in its text.
 */
#include "input/json_array_stream.h"

#include "input/input_error.h"

namespace velk_tool {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr const char* ArrayForm =
    "a batch file is an array of chains, or an object with only \"chains\": an array of chains";

}  // namespace

JsonArrayStream::JsonArrayStream(const std::string& path, std::size_t maxBytes, const std::string& what)
    : path_(path), lines_(path, maxBytes, what) {}

// The line feed between two lines is a character of its own.
bool JsonArrayStream::Peek(char& c) {
  if (!haveLine_) {
    if (atEnd_ || !lines_.Next(line_)) {
      atEnd_ = true;
      return false;
    }
    haveLine_ = true;
    at_ = 0;
  }
  // The offset just past the line stands for its feed: "ab" gives a, b, then a line feed. The last
  // line gets one even if the file has none.
  c = at_ < line_.size() ? line_[at_] : '\n';
  return true;
}

void JsonArrayStream::Take() {
  if (at_ < line_.size())
    ++at_;
  else
    haveLine_ = false;
}

void JsonArrayStream::SkipSpace() {
  char c = 0;
  while (Peek(c) && IsSpace(c)) Take();
}

void JsonArrayStream::Refuse(const std::string& reason) {
  // With no line loaded, the next character would open the following line, hence one line on at
  // column 1, unless the input has ended.
  const long line = haveLine_ ? lines_.LineNumber() : lines_.LineNumber() + (atEnd_ ? 0 : 1);
  const long column = haveLine_ ? static_cast<long>(at_) + 1 : 1;
  throw InputError(path_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + reason);
}

void JsonArrayStream::Expect(char wanted, const char* reason) {
  char c = 0;
  if (!Peek(c) || c != wanted) Refuse(reason);
  Take();
}

bool JsonArrayStream::Next(std::string& text, TextStart& start) {
  if (done_) return false;
  char c = 0;
  if (!started_) {
    started_ = true;
    SkipSpace();
    if (!Peek(c)) Refuse("the file is empty: " + std::string(ArrayForm));
    if (c == '{') {
      Take();
      SkipSpace();
      for (char wanted : std::string("\"chains\"")) Expect(wanted, ArrayForm);
      SkipSpace();
      Expect(':', ArrayForm);
      SkipSpace();
      objectForm_ = true;
      if (!Peek(c) || c != '[') Refuse("\"chains\" is not an array: " + std::string(ArrayForm));
    }
    if (c != '[') Refuse(std::string("invalid JSON or not an array: ") + ArrayForm);
    Take();
    SkipSpace();
    if (Peek(c) && c == ']') Refuse("the batch holds no chain");
  }
  SkipSpace();
  if (!Peek(c)) Refuse("the file ends inside the array of chains");
  // The comma after the previous element is already taken, so a ']' here follows a trailing comma,
  // as in [1,].
  if (c == ']' || c == ',') Refuse("invalid JSON: a chain is missing before this");
  start.line = lines_.LineNumber();
  start.column = static_cast<long>(at_) + 1;
  text.clear();
  int depth = 0;
  bool inString = false, escaped = false;
  while (Peek(c)) {
    // Ends a bare value such as 5 and leaves the delimiter for the checks after the loop. It also
    // keeps depth from going below 0 further down.
    if (!inString && depth == 0 && (c == ',' || c == ']' || c == '}' || IsSpace(c))) break;
    text += c;
    Take();
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == '[' || c == '{') ++depth;
    // For {"a":[1]} depth runs 1, 2, 1, 0. Kinds are not matched, so [1} ends here too.
    if ((c == ']' || c == '}') && --depth == 0) break;
  }
  if (inString || depth > 0) Refuse("the file ends inside chain " + std::to_string(count_ + 1));
  ++count_;
  SkipSpace();
  if (!Peek(c)) Refuse("the file ends inside the array of chains");
  if (c == ',') {
    Take();
    return true;
  }
  if (c != ']') Refuse("invalid JSON: a comma or the array's ']' must follow chain " + std::to_string(count_));
  Take();
  if (objectForm_) {
    SkipSpace();
    Expect('}', ArrayForm);
  }
  // The tail is checked before the last element is handed out, so stray text throws instead of
  // returning that element.
  SkipSpace();
  if (Peek(c)) Refuse("invalid JSON: text after the end of the batch");
  done_ = true;
  return true;
}

}  // namespace velk_tool
