#!/usr/bin/env bash
# Builds the project from scratch in a folder of its own, as a user would:
#
# without-gtest: configure and build with GoogleTest and Google Benchmark
#   hidden; configure must say what it leaves out, and the program must write
#   the expected file.
# multi-config: configure with Ninja Multi-Config, build and install Release;
#   the installed program must write the expected file.
#
# usage: build_check.sh without-gtest --cmake=CMAKE --source=SOURCE_DIR --work=DIR --expected=FILE
#        build_check.sh multi-config --cmake=CMAKE --source=SOURCE_DIR --work=DIR --expected=FILE
#                       --ninja=NINJA
set -u
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
mode=${1:-}
shift
case $mode in
  without-gtest) script_args cmake:x source:d work:n expected:f -- "$@" ;;
  multi-config) script_args cmake:x source:d work:n expected:f ninja:x -- "$@" ;;
  *) fail "unknown mode '$mode': see $0" ;;
esac
fresh_folder "$work"

# step LOG COMMAND...: runs one step, its output kept in LOG and shown when it fails.
step() {
  local log=$work/$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }
}

# writes PROGRAM: runs the program in a fresh folder; its file must be the expected one.
writes() {
  local run=$work/run
  mkdir -p "$run" && (cd "$run" && "$1" </dev/null >out.txt) || fail "$1 failed"
  cmp "$run/results/fields.vti" "$expected" || fail "$1 wrote another file"
  echo "$1 wrote the expected file"
}

case $mode in
  without-gtest)
    # The cross compiler hidden as well: the Windows build is a test of its own.
    step configure.log "$cmake" -S "$source" -B "$work/build" -DBUILD_TESTING=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DDOMAIN_WITHOUT_TOOLS=MINGW_CXX
    for said in "GoogleTest not found: the unit tests" "Google Benchmark not found: the benchmark"; do
      grep -q -- "-- $said" "$work/configure.log" || fail "configure did not say: $said"
    done
    grep -- "not found" "$work/configure.log"
    step build.log "$cmake" --build "$work/build" --parallel 4
    [ ! -e "$work/build/tests/domain_tests" ] || fail "unit tests built without GoogleTest"
    writes "$work/build/domain"
    ;;
  multi-config)
    step configure.log "$cmake" -S "$source" -B "$work/build" -G "Ninja Multi-Config" \
      -DCMAKE_MAKE_PROGRAM="$ninja" -DBUILD_TESTING=OFF -DDOMAIN_BENCHMARKS=OFF
    step build.log "$cmake" --build "$work/build" --config Release --parallel 4
    step install.log "$cmake" --install "$work/build" --config Release --prefix "$work/prefix"
    [ -f "$work/prefix/share/doc/domain/LICENSE" ] || fail "the install has no licence"
    writes "$work/prefix/bin/domain"
    ;;
esac
echo ok
