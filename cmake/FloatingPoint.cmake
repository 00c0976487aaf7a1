# The one place that fixes the floating-point model and the warnings for every
# target: plain IEEE double arithmetic in the grouping the source gives.  No
# fast-math, no contraction into fused multiply-adds, no host-specific
# instruction sets; on 32-bit x86, SSE2 doubles instead of x87 extended
# precision.  Targets link velk_build_flags to take these.
add_library(velk_build_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(velk_build_flags INTERFACE
    -Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
    target_compile_options(velk_build_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
endif()
