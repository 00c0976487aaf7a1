/*
 * Gives the tool tests their velk runs, output files and reference values. A run sends the child's
 * output to numbered files, waits for the child to end and only then reads them back, so that long
 * output cannot stall on a full pipe. File names carry the name of the running test, which keeps
 * the tests apart in one shared folder. The reference values come from library calls made in the
 * test process itself.
 */
#include "run_tool.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_eng.h"

extern char** environ;

namespace {

int callCount = 0;

// Parameterized tests have slashes in their names; as underscores they keep the result a single
// file name: A/B.C/0 becomes A_B.C_0.
std::string TestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

}  // namespace

// Once the folder exists mkdir merely fails, so its result is ignored. The same name in the same
// test gives the same path, and a file already there is left in place.
std::string OutputPath(const std::string& name) {
  mkdir(VELK_TEST_OUTPUT_DIR, 0755);
  return std::string(VELK_TEST_OUTPUT_DIR) + "/" + TestName() + "." + name;
}

std::string FreshFolder(const std::string& name) {
  const std::string folder = OutputPath(name);
  mkdir(folder.c_str(), 0755);
  DIR* directory = opendir(folder.c_str());
  while (dirent* entry = readdir(directory)) {
    const std::string file = entry->d_name;
    if (file != "." && file != "..") unlink((folder + "/" + file).c_str());
  }
  closedir(directory);
  return folder;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  while (dirent* entry = readdir(directory)) {
    const std::string file = entry->d_name;
    if (file != "." && file != "..") names.push_back(file);
  }
  closedir(directory);
  // readdir returns entries in no defined order; sorting lets a test compare the listing with a
  // fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path);
}

ToolRun RunVelk(const std::vector<std::string>& arguments) {
  const std::string stem = "run" + std::to_string(++callCount);
  const std::string outPath = OutputPath(stem + ".stdout");
  const std::string errPath = OutputPath(stem + ".stderr");
  std::vector<std::string> argv = {VELK_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // These point into the strings of argv, which must not change or grow until the child has
  // started.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The tool's paths are relative to the source tree.
  if (chdir(VELK_SOURCE_DIR) != 0) throw std::runtime_error("cannot enter " VELK_SOURCE_DIR);
  // The chdir above moves the calling process itself and is not undone, so the test's later
  // relative paths start at the source tree too; RunVelkLimited moves only its child.
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  // Released before the result is checked, so that the throw below does not leak it.
  posix_spawn_file_actions_destroy(&actions);
  ToolRun run;
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // Starting with one field and adding one per unquoted comma keeps empty fields: 1,,3 gives
    // three. Quotes are dropped, and a comma between them is text: "a,b",2 gives a,b and 2.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

double LibraryValue(const std::vector<double>& pathList, double time, int32_t method,
                    int32_t terms, double scale) {
  // Manypath takes the element count by reference as 16 bits, so a path list may hold at most
  // 65535 elements.
  const uint16_t length = static_cast<uint16_t>(pathList.size());
  return Manypath(time, 0.0, 1.0, scale, method, terms, &length, 0, pathList.data());
}

EngineCurve EngineValues(const std::vector<double>& pathList, const std::vector<double>& times,
                         double tolerance) {
  EngineCurve curve;
  // velk_evaluate writes through plain pointers, so both vectors need one element per time
  // beforehand. Its status is handed on unchecked for the caller to test.
  curve.values.resize(times.size());
  curve.errors.resize(times.size());
  curve.status = velk_evaluate(pathList.data(), static_cast<int>(pathList.size()), times.data(),
                               static_cast<int>(times.size()), tolerance, curve.values.data(),
                               curve.errors.data());
  return curve;
}
