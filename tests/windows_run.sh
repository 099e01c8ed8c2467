#!/usr/bin/env bash
# Runs the Windows build of the program under wine in a fresh folder with
# standard input at its end: a first run creates results, a second finds it
# and replaces the previous file there, and a third, where results is a
# regular file, cannot open the file.
#
# usage: windows_run.sh --exe=DOMAIN_EXE --wine=WINE --prefix=WINEPREFIX --expected=FILE
# Exits 0 on success and 1 on a failed check. Wine's prefix, and the home
# folder where it puts its menu and file-type entries, both lie in the
# folder of WINEPREFIX, not in the user's home.
set -u
exe="" wine="" prefix="" expected=""
for arg in "$@"; do
  case $arg in
    --exe=*) exe=${arg#--exe=} ;;
    --wine=*) wine=${arg#--wine=} ;;
    --prefix=*) prefix=${arg#--prefix=} ;;
    --expected=*) expected=${arg#--expected=} ;;
    *) echo "FAIL: unknown argument $arg"; exit 1 ;;
  esac
done

fail() { echo "FAIL: $1"; exit 1; }

[ -n "$prefix" ] && [ -f "$expected" ] || fail "usage: $0 --exe=FILE --wine=FILE --prefix=DIR --expected=FILE"
expected=$(realpath "$expected")
[ -f "$exe" ] || fail "the Windows build $exe is missing"
[ -x "$wine" ] || fail "wine $wine cannot be run"

exe=$(realpath "$exe")
export WINEPREFIX=$(realpath -m "$prefix") WINEDEBUG=-all
export HOME=$WINEPREFIX-home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$WINEPREFIX" "$HOME"
# Set up the prefix first, so that its messages stay out of the runs below.
"$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot could not set up $WINEPREFIX"

dir=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$dir"' EXIT
cd "$dir" || fail "cannot enter $dir"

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
