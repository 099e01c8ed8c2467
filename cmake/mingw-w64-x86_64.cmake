# Cross build for 64-bit Windows with Debian's mingw-w64 compilers
# (package g++-mingw-w64-x86-64), used by the preset windows-cross-mingw:
#   cmake --preset windows-cross-mingw
# The compilers with POSIX threads are taken where they are installed, since
# the other variant has no std::thread (the unit tests use it). Programs are
# linked statically, so that they run without the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
find_program(MINGW_POSIX_CXX ${MINGW_PREFIX}-g++-posix)
if(MINGW_POSIX_CXX)
  set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc)
  set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++)
endif()
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A DLL of the project's (BUILD_SHARED_LIBS=ON) likewise holds the compiler's
# runtime, so that it too runs without the compiler's DLLs.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
