# Instrumented builds, for every target of the project: VELK_SANITIZE takes a
# comma-separated list of sanitizers (address,undefined or thread) and applies
# it to every compile and link, with no recovery, so that the first report
# fails the test that caused it.  VELK_FUZZ adds libFuzzer's coverage
# instrumentation (clang only) for the fuzz targets in fuzz/.
#
# Tests that cannot run in an instrumented build (an allocation counter that
# replaces malloc) see VELK_SANITIZED and skip themselves.
set(VELK_SANITIZE "" CACHE STRING
    "Sanitizers for every target, e.g. address,undefined or thread (empty: none)")
option(VELK_FUZZ "Build the fuzz targets in fuzz/ (clang with libFuzzer)" OFF)

if(VELK_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VELK_SANITIZE needs gcc or clang")
  endif()
  set(velk_sanitize_flags -fsanitize=${VELK_SANITIZE} -fno-sanitize-recover=all)
  # gcc leaves the check of double-to-integer conversions out of "undefined".
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND VELK_SANITIZE MATCHES "undefined")
    list(APPEND velk_sanitize_flags -fsanitize=float-cast-overflow)
  endif()
  # clang links its static sanitizer runtimes into executables only; the
  # shared library (linked with --no-undefined) needs the shared runtime,
  # which the executables then find through their run path.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE velk_sanitizer_runtime_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan "LINKER:-rpath,${velk_sanitizer_runtime_dir}")
  endif()
  # With AddressSanitizer, std::vector marks its spare capacity unreadable,
  # so that a test's list that is read past its last element is reported even
  # when the allocation behind it is larger.
  if(VELK_SANITIZE MATCHES "address")
    add_compile_definitions(_GLIBCXX_SANITIZE_VECTOR=1)
  endif()
  add_compile_options(${velk_sanitize_flags} -fno-omit-frame-pointer -g)
  add_link_options(${velk_sanitize_flags})
  add_compile_definitions(VELK_SANITIZED=1)
endif()

if(VELK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELK_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
