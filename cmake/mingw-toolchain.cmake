# The part of the mingw-w64 cross toolchains that both widths share; the toolchain file of a width
# sets MORVEL_MINGW_TARGET (the compiler prefix) and CMAKE_SYSTEM_PROCESSOR, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MORVEL_MINGW_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVEL_MINGW_TARGET}-g++)
set(CMAKE_RC_COMPILER ${MORVEL_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLL and the test host must need nothing but system DLLs.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
