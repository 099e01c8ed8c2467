#!/usr/bin/env bash
# Configures the project with every outside tool missing and runs the tests
# that need them: each must be skipped, also with CI set, and fail once
# DOMAIN_REQUIRE_TOOLS is on.
#
# usage: missing_tools_check.sh CMAKE CTEST SOURCE_DIR BINARY_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
[ $# -eq 4 ] || fail "usage: $0 CMAKE CTEST SOURCE_DIR BINARY_DIR"
cmake=$1 ctest=$2 source=$3 binary=$4

tools="PYTHON3;SYSTEM_PYTHON;PVPYTHON;PVBATCH;PARAVIEW;XVFB;STRACE;NINJA;MINGW_CXX;WINE;MPIRUN;PKG_CONFIG"
tests=(ResultsFile.ReadByVtk ResultsFile.ParsedAsXml ResultsFile.OpenedInParaView
       Docs.GlyphRecipeShowsEveryNode Docs.PictureRendersTheNodes
       Scripts.PictureRefusesWhatItCannotShow Docs.ParaViewWindowShowsTheNodes
       OutsideTools.ParaViewReachesNoOtherDisplay
       Build.MultiConfigInstallsRelease WindowsProgram.RunsUnderWine WindowsUnitTests.PassUnderWine
       ScaleTables.HeaderIsWhatTheGeneratorWrites Encodings.ReadByVtkBitForBit
       Encodings.OpenedInParaView Encodings.ParsedAsXml MpiDataSet.P2_4x4x4_ascii
       MpiDataSet.ReadInPiecesByPvbatch MpiDataSet.FailedRankLeavesThePreviousSet_rename
       Package.BuiltWithPkgConfig)
rm -rf "$binary"
regex="^($(IFS='|'; echo "${tests[*]}" | sed 's/\./\\./g'))\$"

# configure REQUIRE_TOOLS: configures the build with every tool missing.
configure() {
  "$cmake" -S "$source" -B "$binary" -DBUILD_TESTING=ON -DDOMAIN_BENCHMARKS=OFF \
    -DDOMAIN_REQUIRE_TOOLS="$1" -DDOMAIN_WITHOUT_TOOLS="$tools" >"$binary.configure.log" 2>&1 ||
    { cat "$binary.configure.log"; fail "configure failed"; }
  for t in "${tests[@]}"; do
    grep -q -- "-- Will skip $t: " "$binary.configure.log" ||
      fail "configure did not say that $t will be skipped"
  done
}

# expect VERDICT: with CI set, every test has that verdict ("name verdict"
# lines from ctest's output).
expect() {
  local got
  got=$(CI=true "$ctest" --test-dir "$binary" -R "$regex" 2>&1 |
        sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) [ .*]*\(Passed\|\*\*\*Failed\|\*\*\*Skipped\|\*\*\*Not Run\).*/\1 \2/p')
  echo "$got"
  [ "$(echo "$got" | grep -c .)" -eq "${#tests[@]}" ] || fail "not every test ran"
  if echo "$got" | grep -v " $1\$" | grep -q .; then fail "every test must be $1"; fi
}

echo "DOMAIN_REQUIRE_TOOLS=OFF, CI=true:"
configure OFF
expect "***Skipped"
echo "DOMAIN_REQUIRE_TOOLS=ON, CI=true:"
configure ON
expect "***Failed"
echo ok
