# The find modules' one procedure for a compressor that has no CMake package
# of its own: its header and a library that a program of this build links
# with (so that a library of another architecture, under -m32, is not
# taken), as the imported target <name>::<name>. Sets <name>_FOUND,
# <name>_LIBRARY and <name>_INCLUDE_DIR. `check` is a program using the
# library that must compile and link.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
include(FindPackageHandleStandardArgs)

macro(domain_find_compressor name library header check)
  find_library(${name}_LIBRARY ${library})
  find_path(${name}_INCLUDE_DIR ${header})
  if(${name}_LIBRARY AND ${name}_INCLUDE_DIR)
    cmake_push_check_state(RESET)
    set(CMAKE_REQUIRED_LIBRARIES ${${name}_LIBRARY})
    set(CMAKE_REQUIRED_INCLUDES ${${name}_INCLUDE_DIR})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("${check}" ${name}_LINKS)
    cmake_pop_check_state()
  endif()
  find_package_handle_standard_args(${name}
    REQUIRED_VARS ${name}_LIBRARY ${name}_INCLUDE_DIR ${name}_LINKS)
  if(${name}_FOUND AND NOT TARGET ${name}::${name})
    add_library(${name}::${name} UNKNOWN IMPORTED)
    set_target_properties(${name}::${name} PROPERTIES
      IMPORTED_LOCATION "${${name}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE_DIR}")
  endif()
endmacro()
