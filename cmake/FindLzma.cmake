# liblzma of XZ Utils (Debian: liblzma-dev) as the imported target
# Lzma::Lzma: its header and a library that a program of this build links
# with, so that a library of another architecture (under -m32) is not taken.
# Sets Lzma_FOUND, Lzma_LIBRARY and Lzma_INCLUDE_DIR.
find_library(Lzma_LIBRARY lzma)
find_path(Lzma_INCLUDE_DIR lzma.h)
if(Lzma_LIBRARY AND Lzma_INCLUDE_DIR)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_LIBRARIES ${Lzma_LIBRARY})
  set(CMAKE_REQUIRED_INCLUDES ${Lzma_INCLUDE_DIR})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
    #include <lzma.h>
    int main() { return lzma_stream_buffer_bound(1) > 0 ? 0 : 1; }]]
    Lzma_LINKS)
  cmake_pop_check_state()
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Lzma REQUIRED_VARS Lzma_LIBRARY Lzma_INCLUDE_DIR Lzma_LINKS)
if(Lzma_FOUND AND NOT TARGET Lzma::Lzma)
  add_library(Lzma::Lzma UNKNOWN IMPORTED)
  set_target_properties(Lzma::Lzma PROPERTIES
    IMPORTED_LOCATION "${Lzma_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Lzma_INCLUDE_DIR}")
endif()
