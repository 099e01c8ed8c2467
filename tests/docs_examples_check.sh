#!/usr/bin/env bash
# A document's examples are complete programs: the code block after each
# marker <!-- consumer/NAME.cpp --> is that file of the suite's, which the
# build compiles; each program, run in a fresh folder, must print nothing
# and write its file.
#
# usage: docs_examples_check.sh DOCUMENT WORK SOURCE PROGRAM OUTPUT [SOURCE PROGRAM OUTPUT]...
#        (the runs' folder is made as WORK.XXXXXX)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
[ $# -ge 5 ] && [ $((($# - 2) % 3)) -eq 0 ] || fail "usage: $0 DOCUMENT WORK SOURCE PROGRAM OUTPUT..."
doc=$1 work=$2
shift 2
mkdir -p "$(dirname "$work")" && work=$(mktemp -d "$work.XXXXXX") || fail "cannot make a folder beside $work"
markers=$(grep -c '^<!-- consumer/.*\.cpp -->$' "$doc")
[ "$markers" -eq $(($# / 3)) ] || fail "$doc has $markers examples, $(($# / 3)) are checked"
while [ $# -gt 0 ]; do
  source=$1 program=$2 output=$3
  shift 3
  marker="<!-- $(basename "$(dirname "$source")")/$(basename "$source") -->"
  block=$(awk -v marker="$marker" '
    $0 == marker { found = 1; next }
    found == 1 && /^```cpp$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$doc")
  [ -n "$block" ] || fail "no code block after $marker in $doc"
  diff <(printf '%s\n' "$block") "$source" || fail "$doc's example differs from $source"
  run=$work/$(basename "$source" .cpp)
  mkdir -p "$run" || fail "cannot make $run"
  (cd "$run" && "$program" </dev/null >out.txt 2>err.txt) || fail "$source failed: $(cat "$run/err.txt")"
  [ -s "$run/out.txt" ] || [ -s "$run/err.txt" ] && fail "$source printed: $(cat "$run/out.txt" "$run/err.txt")"
  # The kind of data set a file of that extension holds.
  case $output in
    *.vtr) type=RectilinearGrid ;;
    *.vts) type=StructuredGrid ;;
    *.vtu) type=UnstructuredGrid ;;
    *.vtp) type=PolyData ;;
    *) type=ImageData ;;
  esac
  grep -q "<VTKFile type=\"$type\"" "$run/$output" || fail "$source did not write a $type file $output"
  echo "$source: the example in $doc, run, wrote $output"
done
rm -rf "$work"
echo ok
