// How the process ends after a library was left in a state its own exit
// handler cannot clean up.  After a failed write or close of a NetCDF-4
// file (a full device), the HDF5 library underneath keeps the file's
// handle open, and its exit handler flushes that handle once more and
// crashes in doing so.  The tool has by then removed its temporary and
// written its message; EndProcess flushes the standard streams and ends
// the process without running the libraries' exit handlers, so that the
// run ends with its own exit status instead of a segmentation fault.
#ifndef VELK_TOOL_OUTPUT_PROCESS_EXIT_H
#define VELK_TOOL_OUTPUT_PROCESS_EXIT_H

namespace velk_tool {

// Marks the libraries' exit handlers as unsafe to run.
void SkipLibraryExitHandlers();

// Returns `status` for main() to return, or (once the handlers were marked
// unsafe) flushes the standard streams and ends the process with it.
int EndProcess(int status);

}  // namespace velk_tool

#endif
