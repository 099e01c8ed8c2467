#!/usr/bin/env bash
# The README's example of a simulation writing its own series: its code is
# the file that the suite builds, and the program, run in a fresh folder,
# writes the collection and every step, printing nothing.
#
# usage: example_check.sh README SOURCE PROGRAM WORK (the run's folder is
# made as WORK.XXXXXX)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
[ $# -eq 4 ] || fail "usage: $0 README SOURCE PROGRAM WORK"
readme=$1 source=$2 program=$3 work=$4
marker="<!-- $(basename "$(dirname "$source")")/$(basename "$source") -->"
# The lines of the code block after the marker, without its fences.
block=$(awk -v marker="$marker" '
  $0 == marker { found = 1; next }
  found == 1 && /^```cpp$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")
[ -n "$block" ] || fail "no code block after $marker in $readme"
diff <(printf '%s\n' "$block") "$source" || fail "the README's example differs from $source"
# A folder of this run's own, so that runs side by side never share one;
# kept when the check fails.
mkdir -p "$(dirname "$work")" && work=$(mktemp -d "$work.XXXXXX") || fail "cannot make a folder beside $work"
(cd "$work" && "$program" >out.txt 2>err.txt) || fail "the example failed: $(cat "$work/err.txt")"
[ -s "$work/out.txt" ] || [ -s "$work/err.txt" ] && fail "the example printed: $(cat "$work/out.txt" "$work/err.txt")"
want="err.txt heat.pvd"
for n in $(seq 0 20); do want="$want $(printf 'heat_%06d.vti' "$n")"; done
want="$want out.txt"
got=$(cd "$work" && ls | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] || fail "the example's folder holds: $got"
steps=$(grep -c '<DataSet timestep=' "$work/heat.pvd")
[ "$steps" -eq 21 ] || fail "heat.pvd lists $steps steps, expected 21"
grep -q '<DataSet timestep="0.05" part="0" file="heat_000001.vti"/>' "$work/heat.pvd" ||
  fail "heat.pvd does not list step 1 at 0.05: $(cat "$work/heat.pvd")"
echo "the README's example is $source; run, it wrote heat.pvd and its 21 steps"
rm -rf "$work"
echo ok
