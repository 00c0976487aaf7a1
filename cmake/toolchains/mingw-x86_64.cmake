# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (win32 thread
# flavour: no thread library to ship).  The runtime is linked in statically,
# so the DLL and the test host import only Windows' own system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELK_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VELK_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${VELK_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${VELK_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${VELK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
