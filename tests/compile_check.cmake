# Compiles SOURCE with the library's headers (-fsyntax-only) with
# -DDANGLING=CASE and checks the outcome: EXPECT "fails" for a compile
# that must fail on a deleted function, "builds" for one that must pass.
#
# usage: cmake -DCXX=... -DINCLUDE=... -DSOURCE=... -DCASE=N -DEXPECT=fails|builds -P compile_check.cmake
execute_process(
  COMMAND ${CXX} -std=c++17 -fsyntax-only -I${INCLUDE} -DDANGLING=${CASE} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "builds")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "case ${CASE} does not compile:\n${err}")
  endif()
  message(STATUS "case ${CASE} compiles")
elseif(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiles, but must not: a view of a temporary field")
elseif(NOT err MATCHES "deleted")
  message(FATAL_ERROR "case ${CASE} fails for another reason than a deleted function:\n${err}")
else()
  message(STATUS "case ${CASE} refused by the compiler: a deleted function")
endif()
