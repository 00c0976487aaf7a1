// velk batch's NetCDF-4 output (-o FILE.nc), block by block:
//   dimensions  chain (unlimited: one row per chain, a decay chain one per
//               member, as the CSV's lines), time
//   variables   time(time), chain(chain) the chain numbers from 1,
//               name(chain) the chain names (strings),
//               value(chain, time) and, with the accurate engine,
//               error(chain, time), its estimated absolute errors
//   attributes  units on time, value and error where every chain gives the
//               same (the template's, or the chain files' "time_unit" and
//               "output_unit"); long_name on each variable
// The values are the doubles the CSV prints, bit for bit.  The file is
// written at a temporary path (OutputFile) and put in place by the caller
// only after Close has succeeded.
#ifndef VELK_TOOL_OUTPUT_BATCH_NETCDF_H
#define VELK_TOOL_OUTPUT_BATCH_NETCDF_H

#include <string>
#include <vector>

#include "output/result_block.h"

namespace velk_tool {

// A unit that every chain seen so far gives alike ("" once they differ).
class CommonUnit {
 public:
  void Add(const std::string& unit);
  std::string Unit() const { return mixed_ ? "" : unit_; }

 private:
  bool seen_ = false;
  bool mixed_ = false;
  std::string unit_;
};

class BatchNetcdfWriter {
 public:
  // `writePath` is where the file goes, `name` how messages call it;
  // `timeUnit` and `outputUnit` are the template's ("" for the chains' own).
  BatchNetcdfWriter(const std::string& writePath, const std::string& name,
                    const std::vector<double>& times, bool withErrors, std::size_t chunkRows,
                    const std::string& timeUnit, const std::string& outputUnit);
  ~BatchNetcdfWriter();  // closes a file not yet closed (a failed run)
  BatchNetcdfWriter(const BatchNetcdfWriter&) = delete;
  BatchNetcdfWriter& operator=(const BatchNetcdfWriter&) = delete;

  void Write(const ResultBlock& block);
  // Writes the units and closes the file (an OutputFailure if that fails).
  void Close();

 private:
  void Check(int status, const char* doing) const;

  std::string name_;
  std::size_t timeCount_;
  bool withErrors_;
  std::string timeUnit_, outputUnit_;
  CommonUnit chainTimeUnit_, chainOutputUnit_;
  int file_ = -1;
  std::size_t rowsWritten_ = 0;
  int timeVariable_ = -1, chainVariable_ = -1, nameVariable_ = -1, valueVariable_ = -1,
      errorVariable_ = -1;
};

}  // namespace velk_tool

#endif
