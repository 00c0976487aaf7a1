// A text file read line by line in chunks, within the same size bound and
// with the same messages as ReadBoundedFile (bounded_file.h): a regular file
// larger than the bound is refused before it is read, a device or pipe
// (/dev/zero) once the bound is passed, so memory never holds more than the
// bound whatever the file.
#ifndef VELK_TOOL_INPUT_LINE_STREAM_H
#define VELK_TOOL_INPUT_LINE_STREAM_H

#include <cstdio>
#include <memory>
#include <string>

namespace velk_tool {

class LineStream {
 public:
  // `what` names the file in messages ("batch file").
  LineStream(const std::string& path, std::size_t maxBytes, const std::string& what);

  // The next line without its line feed (nor a carriage return before it);
  // false at the end of the file.
  bool Next(std::string& line);
  long LineNumber() const { return lineNumber_; }
  bool IsRegularFile() const { return regular_; }

 private:
  bool Fill();

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string path_;
  std::string what_;
  std::size_t maxBytes_;
  std::unique_ptr<std::FILE, Closer> file_;
  bool regular_ = false;
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t bytesRead_ = 0;
  bool atEnd_ = false;
  long lineNumber_ = 0;
};

}  // namespace velk_tool

#endif
