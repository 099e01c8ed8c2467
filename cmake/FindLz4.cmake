# LZ4 (Debian: liblz4-dev) as the imported target Lz4::Lz4: its header and a
# library that a program of this build links with, so that a library of
# another architecture (under -m32) is not taken. Sets Lz4_FOUND,
# Lz4_LIBRARY and Lz4_INCLUDE_DIR.
find_library(Lz4_LIBRARY lz4)
find_path(Lz4_INCLUDE_DIR lz4.h)
if(Lz4_LIBRARY AND Lz4_INCLUDE_DIR)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_LIBRARIES ${Lz4_LIBRARY})
  set(CMAKE_REQUIRED_INCLUDES ${Lz4_INCLUDE_DIR})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
    #include <lz4.h>
    int main() { return LZ4_compressBound(1) > 0 && LZ4_sizeofState() > 0 ? 0 : 1; }]]
    Lz4_LINKS)
  cmake_pop_check_state()
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Lz4 REQUIRED_VARS Lz4_LIBRARY Lz4_INCLUDE_DIR Lz4_LINKS)
if(Lz4_FOUND AND NOT TARGET Lz4::Lz4)
  add_library(Lz4::Lz4 UNKNOWN IMPORTED)
  set_target_properties(Lz4::Lz4 PROPERTIES
    IMPORTED_LOCATION "${Lz4_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Lz4_INCLUDE_DIR}")
endif()
