#!/usr/bin/env bash
# Runs the Windows build under wine.
#
# program:    the program, in a fresh folder with standard input at its end: a
#             first run creates results, a second finds it and replaces the
#             previous file there, and a third,
#             where results is a regular file, cannot open the file. With
#             --dll, the program must import that DLL, found beside it.
# unit-tests: every GoogleTest binary (*_tests.exe) in the folder --exe
#             names; each must pass and run at least one test.
#
# usage: windows_run.sh program --exe=DOMAIN_EXE --wine=WINE --prefix=WINEPREFIX --expected=FILE
#                               [--dll=NAME]
#        windows_run.sh unit-tests --exe=TESTS_FOLDER --wine=WINE --prefix=WINEPREFIX --expected=FILE
# Exits 0 on success and 1 on a failed check. Wine's prefix, and the home
# folder where it puts its menu and file-type entries, both lie in the
# folder of WINEPREFIX, not in the user's home. Wine's server is waited for
# before the script ends, so that no process of wine's outlives the test.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
mode=${1:-}
shift
case $mode in program|unit-tests) ;; *) fail "unknown mode '$mode': see $0" ;; esac
script_args exe wine prefix:n expected:f dll -- "$@"
expected=$(realpath "$expected")
[ -e "$exe" ] || fail "the Windows build $exe is missing"
[ -x "$wine" ] || fail "wine $wine cannot be run"

exe=$(realpath "$exe")
if [ -n "$dll" ]; then
  [ -f "$(dirname "$exe")/$dll" ] || fail "no $dll beside $exe"
  # The import table names each DLL the program loads.
  grep -qaF "$dll" "$exe" || fail "$exe does not import $dll"
  echo "$(basename "$exe") imports $dll, which lies beside it"
fi
export WINEPREFIX=$(realpath -m "$prefix") WINEDEBUG=-all
export HOME=$WINEPREFIX-home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$WINEPREFIX" "$HOME"
wineserver=$(dirname "$(realpath "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || fail "wineserver not found beside $wine"

dir=$(mktemp -d) || fail "no temporary folder"
# One server for the whole script, started persistent: a server that ends a
# few seconds after its last client races with the next client, which then
# fails inside wine ("recvmsg: Connection reset by peer", "could not load
# kernel32.dll") when the machine is loaded enough to leave that gap. On the
# way out it is stopped and waited for; then the folder is removed.
trap '"$wineserver" -k 2>/dev/null; "$wineserver" -w; rm -rf "$dir"' EXIT
"$wineserver" -p || fail "wineserver could not be started for $WINEPREFIX"
# Set up the prefix first, so that its messages stay out of the runs below.
# Should the first set-up of a fresh prefix still fail inside wine's own
# loader ("could not load kernel32.dll, status c0000135", seen once under
# load before the server was made persistent), the prefix is removed and set
# up again, up to three times in all, each failure shown.
for attempt in 1 2 3; do
  "$wine" wineboot --init >"$dir/wineboot.txt" 2>&1 && break
  cat "$dir/wineboot.txt"
  [ "$attempt" -lt 3 ] || fail "wineboot could not set up $WINEPREFIX"
  echo "wineboot failed (attempt $attempt); setting the prefix up again"
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" || fail "cannot remake $WINEPREFIX"
  "$wineserver" -p || fail "wineserver could not be started for $WINEPREFIX"
done
cd "$dir" || fail "cannot enter $dir"

if [ "$mode" = unit-tests ]; then
  found=0
  for t in "$exe"/*_tests.exe; do
    [ -f "$t" ] || continue
    found=$((found + 1))
    # 2 x 10^4 random values of each kind, not 10^6: under wine, whose printf
    # they are compared with, 10^6 take minutes.
    DOMAIN_NUMBER_VALUES=20000 "$wine" "$t" </dev/null >out.txt 2>&1
    status=$?
    echo "--- $(basename "$t"): exit status $status"
    tr -d '\r' <out.txt | grep -E '^\[ *(PASSED|FAILED) *\]|^\[==========\]' || cat out.txt
    [ "$status" -eq 0 ] || { cat out.txt; fail "$(basename "$t") failed"; }
    tr -d '\r' <out.txt | grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' ||
      fail "$(basename "$t") passed no test"
  done
  [ "$found" -gt 0 ] || fail "no unit test binary in $exe"
  echo "ok"
  exit 0
fi

fields="Field Constructor!
Field Constructor!
Field Constructor!
Field Constructor!
World Constructor!"
ending="Programm finished! Press any key to exit.
Field Destructor!
Field Destructor!
Field Destructor!
Field Destructor!"

# run LABEL DIRECTORY_LINE EXPECTED_STDERR: one run with input at its end.
run() {
  "$wine" "$exe" </dev/null >out.txt 2>err.txt
  local status=$?
  echo "--- $1: exit status $status; standard output:"
  cat out.txt
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  # A Windows console program writes CR LF; the lines themselves must match.
  [ "$(tr -d '\r' <out.txt)" = "$fields
$2
$ending" ] || fail "$1: unexpected standard output"
  [ "$(tr -d '\r' <err.txt)" = "$3" ] || fail "$1: standard error was: $(cat err.txt)"
}

# The file is written in text mode, so every line ends in CR LF.
sed 's/$/\r/' "$expected" >expected-crlf.vti

run "first run" "Directory created!" ""
cmp results/fields.vti expected-crlf.vti || fail "first run: file differs from the expected file"
printf 'stale content, longer than the file itself%.0s\n' $(seq 100) >results/fields.vti
run "second run" "Directory already exists!" ""
cmp results/fields.vti expected-crlf.vti || fail "second run: file differs from the expected file"
[ "$(ls -A results)" = "fields.vti" ] || fail "second run: results holds $(ls -A results)"
rm -rf results
echo "not a directory" >results
run "results is a file" "Directory already exists!" "Could not open results\\fields.vti"
echo "ok"
