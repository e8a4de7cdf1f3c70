# Shared by the MinGW-w64 toolchain files; they set ZEPT_MINGW_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZEPT_MINGW_ARCH})
set(TOOLCHAIN_PREFIX ${ZEPT_MINGW_ARCH}-w64-mingw32)

# The posix thread model gives std::thread and std::mutex. On Windows (MSYS2)
# the compilers may go by their plain names.
find_program(CMAKE_C_COMPILER NAMES ${TOOLCHAIN_PREFIX}-gcc-posix ${TOOLCHAIN_PREFIX}-gcc gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOOLCHAIN_PREFIX}-g++-posix ${TOOLCHAIN_PREFIX}-g++ g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TOOLCHAIN_PREFIX}-windres windres REQUIRED)

if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  # Windows-side tests run under Wine on a Linux host, with the loader of
  # this architecture where Debian keeps it apart (the `wine` wrapper picks
  # the 32-bit one whenever wine32 is installed).
  if(ZEPT_MINGW_ARCH STREQUAL "x86_64" AND EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
  elseif(ZEPT_MINGW_ARCH STREQUAL "i686" AND EXISTS /usr/lib/wine/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
  endif()
endif()
