# Every target links morvel_flags: results must be exact to the last bit, so the compiler
# may neither contract a*b+c into one rounding nor keep wider intermediates.
add_library(morvel_flags INTERFACE)
target_compile_features(morvel_flags INTERFACE cxx_std_20)
target_compile_options(morvel_flags INTERFACE
  -ffp-contract=off -fno-fast-math -fopenmp-simd
  -Wall -Wextra -Wpedantic -Wshadow
  # Sanitizer instrumentation can keep clang from vectorising; the result is the same.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-pass-failed>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(morvel_flags INTERFACE -msse2 -mfpmath=sse)
  if(WIN32)
    # Hosts of other compilers call with a stack aligned to 4 bytes only; mingw assumes 16, and
    # an SSE spill to a misaligned slot faults.
    target_compile_options(morvel_flags INTERFACE -mstackrealign)
  endif()
endif()
if(WIN32)
  target_compile_definitions(morvel_flags INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
if(MORVEL_SANITIZE)
  target_compile_options(morvel_flags INTERFACE -fsanitize=${MORVEL_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(morvel_flags INTERFACE -fsanitize=${MORVEL_SANITIZE})
endif()

