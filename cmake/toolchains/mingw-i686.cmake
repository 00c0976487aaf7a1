# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (win32 thread
# flavour: no thread library to ship).  The runtime is linked in statically,
# so the DLL and the test host import only Windows' own system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
