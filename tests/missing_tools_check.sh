#!/usr/bin/env bash
# Configures the project with every outside tool missing and runs the tests
# that need them: each must be skipped, and fail when CI is set.
#
# usage: missing_tools_check.sh CMAKE CTEST SOURCE_DIR BINARY_DIR
set -u
cmake=$1 ctest=$2 source=$3 binary=$4
fail() { echo "FAIL: $1"; exit 1; }

tools=(PYTHON3 SYSTEM_PYTHON PVPYTHON PVBATCH PARAVIEW XVFB MINGW_CXX WINE MPIRUN)
tests=(ResultsFile.ReadByVtk ResultsFile.ParsedAsXml ResultsFile.OpenedInParaView
       Docs.PictureRendersTheNodes Docs.ParaViewWindowShowsTheNodes WindowsProgram.RunsUnderWine
       ScaleTables.HeaderIsWhatTheGeneratorWrites Encodings.ReadByVtkBitForBit Encodings.OpenedInParaView
       Encodings.ParsedAsXml MpiDataSet.P2_4x4x4_ascii MpiDataSet.ReadInPiecesByPvbatch
       MpiDataSet.FailedRankLeavesThePreviousSet)
args=()
for t in "${tools[@]}"; do args+=("-D$t=$t-NOTFOUND"); done
rm -rf "$binary"
"$cmake" -S "$source" -B "$binary" -DBUILD_TESTING=ON -DDOMAIN_BENCHMARKS=OFF "${args[@]}" \
  >"$binary.configure.log" 2>&1 || { cat "$binary.configure.log"; fail "configure failed"; }
for t in "${tests[@]}"; do
  grep -q -- "-- Will skip $t: " "$binary.configure.log" || fail "configure did not say that $t will be skipped"
done
regex="^($(IFS='|'; echo "${tests[*]}" | sed 's/\./\\./g'))\$"

# ctest_verdicts CI_VALUE: one line per test, "name verdict".
verdicts() {
  local log
  log=$(if [ -n "$1" ]; then export CI=$1; else unset CI; fi
        "$ctest" --test-dir "$binary" -R "$regex" 2>&1)
  echo "$log" | sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) [ .*]*\(Passed\|\*\*\*Failed\|\*\*\*Skipped\|\*\*\*Not Run\).*/\1 \2/p'
}
for ci in "" true; do
  got=$(verdicts "$ci")
  echo "CI=${ci:-(unset)}:"
  echo "$got"
  want=$([ -n "$ci" ] && echo "***Failed" || echo "***Skipped")
  [ "$(echo "$got" | grep -c .)" -eq "${#tests[@]}" ] || fail "not every test ran"
  if echo "$got" | grep -v " $want\$" | grep -q .; then fail "with CI=${ci:-(unset)} every test must be $want"; fi
done
echo ok
