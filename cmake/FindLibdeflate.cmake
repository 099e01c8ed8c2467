# libdeflate (Debian: libdeflate-dev), which has no CMake package of its own,
# as the imported target Libdeflate::Libdeflate: its header and a library
# that a program of this build links with, so that a library of another
# architecture (under -m32) is not taken. Sets Libdeflate_FOUND,
# Libdeflate_LIBRARY and Libdeflate_INCLUDE_DIR.
find_library(Libdeflate_LIBRARY deflate)
find_path(Libdeflate_INCLUDE_DIR libdeflate.h)
if(Libdeflate_LIBRARY AND Libdeflate_INCLUDE_DIR)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_LIBRARIES ${Libdeflate_LIBRARY})
  set(CMAKE_REQUIRED_INCLUDES ${Libdeflate_INCLUDE_DIR})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
    #include <libdeflate.h>
    int main() { libdeflate_free_compressor(libdeflate_alloc_compressor(6)); }]]
    Libdeflate_LINKS)
  cmake_pop_check_state()
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libdeflate
  REQUIRED_VARS Libdeflate_LIBRARY Libdeflate_INCLUDE_DIR Libdeflate_LINKS)
if(Libdeflate_FOUND AND NOT TARGET Libdeflate::Libdeflate)
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${Libdeflate_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libdeflate_INCLUDE_DIR}")
endif()
