/*
 * Builds the file in three stages: the constructor creates it, defines the dimensions, variables
 * and chunks and writes the times, Write appends one block of rows after another, and Close adds
 * the units and closes. The units come last because the chains' own are known only once the last
 * block has been seen. Library statuses go through Check, which throws on failure; only the
 * destructor, which must not throw, handles its own. file_ is -1 whenever there is no file left to
 * close, and rowsWritten_ is where the next block goes.
 */
#include "output/batch_netcdf.h"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/output_file.h"
#include "output/process_exit.h"

namespace velk_tool {

// The first unit is kept and later ones are compared with it. A missing unit counts as a unit too:
// "d", "d", "" is mixed, and mixed_ is never reset, so Unit() then stays "".
void CommonUnit::Add(const std::string& unit) {
  if (!seen_) {
    seen_ = true;
    unit_ = unit;
  } else if (unit != unit_) {
    mixed_ = true;
  }
}

// errno is cleared after every call that succeeds, so that at a failure it
// holds what the system said since (a full device), if anything.
void BatchNetcdfWriter::Check(int status, const char* doing) const {
  // Copied before anything else, since building the message may change errno.
  const int cause = errno;
  errno = 0;
  if (status == NC_NOERR) return;
  SkipLibraryExitHandlers();  // the library's state after a failed write (process_exit.h)
  std::string message = "writing " + name_ + " failed: " + doing + ": " + nc_strerror(status);
  if (cause != 0) message += std::string(" (") + std::strerror(cause) + ")";
  throw OutputFailure(message);
}

namespace {

// Does nothing once status holds a failure, so one Check after a run of calls reports the first
// that failed. An empty text writes no attribute at all.
void PutText(int file, int variable, const char* attribute, const std::string& text, int& status) {
  if (status == NC_NOERR && !text.empty())
    status = nc_put_att_text(file, variable, attribute, text.size(), text.c_str());
}

}  // namespace

BatchNetcdfWriter::BatchNetcdfWriter(const std::string& writePath, const std::string& name,
                                     const std::vector<double>& times, bool withErrors,
                                     std::size_t chunkRows, const std::string& timeUnit,
                                     const std::string& outputUnit)
    : name_(name), timeCount_(times.size()), withErrors_(withErrors), timeUnit_(timeUnit),
      outputUnit_(outputUnit) {
  // A value left by earlier code would otherwise be reported as the cause if the creation fails.
  errno = 0;
  // NC_CLOBBER is needed because OutputFile has already made an empty file at its temporary path.
  Check(nc_create(writePath.c_str(), NC_NETCDF4 | NC_CLOBBER, &file_), "creating the file");
  int chainDimension = -1, timeDimension = -1;
  Check(nc_def_dim(file_, "chain", NC_UNLIMITED, &chainDimension), "defining the chain dimension");
  Check(nc_def_dim(file_, "time", timeCount_, &timeDimension), "defining the time dimension");
  // Time varies fastest, so a chain's values lie side by side, in the order Write passes them.
  const int cells[2] = {chainDimension, timeDimension};
  Check(nc_def_var(file_, "time", NC_DOUBLE, 1, &timeDimension, &timeVariable_), "defining time");
  Check(nc_def_var(file_, "chain", NC_INT, 1, &chainDimension, &chainVariable_), "defining chain");
  Check(nc_def_var(file_, "name", NC_STRING, 1, &chainDimension, &nameVariable_), "defining name");
  Check(nc_def_var(file_, "value", NC_DOUBLE, 2, cells, &valueVariable_), "defining value");
  if (withErrors_) Check(nc_def_var(file_, "error", NC_DOUBLE, 2, cells, &errorVariable_), "defining error");
  // One chunk per block of chains and all times: a block is one write.
  const std::size_t chunk[2] = {std::max<std::size_t>(1, chunkRows), std::max<std::size_t>(1, timeCount_)};
  // Neither chunk length can be 0. With 1000 rows and 50 times a chunk holds 50,000 doubles,
  // 400,000 bytes.
  Check(nc_def_var_chunking(file_, valueVariable_, NC_CHUNKED, chunk), "chunking value");
  if (withErrors_) Check(nc_def_var_chunking(file_, errorVariable_, NC_CHUNKED, chunk), "chunking error");
  int status = NC_NOERR;
  PutText(file_, timeVariable_, "long_name", "time", status);
  PutText(file_, chainVariable_, "long_name", "chain number, from 1", status);
  PutText(file_, nameVariable_, "long_name", "chain name", status);
  PutText(file_, valueVariable_, "long_name", "output of the chain", status);
  if (withErrors_) PutText(file_, errorVariable_, "long_name", "estimated absolute error of value", status);
  Check(status, "writing attributes");
  Check(nc_enddef(file_), "ending the definitions");
  Check(nc_put_var_double(file_, timeVariable_, times.data()), "writing time");
}

BatchNetcdfWriter::~BatchNetcdfWriter() {
  if (file_ >= 0 && nc_close(file_) != NC_NOERR) SkipLibraryExitHandlers();
}

// The block must hold rows times timeCount_ values, row after row, and as many errors if
// withErrors_ is set. An empty block leaves the file as it is.
void BatchNetcdfWriter::Write(const ResultBlock& block) {
  const std::size_t rows = block.chains.size();
  if (rows == 0) return;
  std::vector<int> numbers(rows);
  std::vector<const char*> names(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    numbers[r] = static_cast<int>(block.ChainOfRow(r) + 1);
    names[r] = block.chains[r].name.c_str();
    chainTimeUnit_.Add(block.chains[r].timeUnit);
    chainOutputUnit_.Add(block.chains[r].outputUnit);
  }
  // chain and name have one dimension and use only the first entry of each array. With 200 rows
  // written, a block of 100 rows and 50 times starts at {200, 0} and counts {100, 50}, filling
  // rows 200 to 299.
  const std::size_t start[2] = {rowsWritten_, 0};
  const std::size_t count[2] = {rows, timeCount_};
  Check(nc_put_vara_int(file_, chainVariable_, start, count, numbers.data()), "writing chain");
  Check(nc_put_vara_string(file_, nameVariable_, start, count, names.data()), "writing name");
  Check(nc_put_vara_double(file_, valueVariable_, start, count, block.values.data()), "writing value");
  if (withErrors_)
    Check(nc_put_vara_double(file_, errorVariable_, start, count, block.errors.data()), "writing error");
  rowsWritten_ += rows;
}

void BatchNetcdfWriter::Close() {
  const std::string timeUnit = timeUnit_.empty() ? chainTimeUnit_.Unit() : timeUnit_;
  const std::string outputUnit = outputUnit_.empty() ? chainOutputUnit_.Unit() : outputUnit_;
  if (!timeUnit.empty() || !outputUnit.empty()) {
    // Attributes are definitions, so define mode is entered again; without any unit this is
    // skipped.
    Check(nc_redef(file_), "adding the units");
    int status = NC_NOERR;
    PutText(file_, timeVariable_, "units", timeUnit, status);
    PutText(file_, valueVariable_, "units", outputUnit, status);
    if (withErrors_) PutText(file_, errorVariable_, "units", outputUnit, status);
    Check(status, "writing the units");
    Check(nc_enddef(file_), "ending the definitions");
  }
  // file_ is cleared before the call, so that if closing fails and Check throws, the destructor
  // does not close the same handle twice.
  const int file = file_;
  file_ = -1;
  Check(nc_close(file), "closing the file");
}

}  // namespace velk_tool
