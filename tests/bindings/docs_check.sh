#!/usr/bin/env bash
# A document's first code block of a language, run as a user would against
# a fresh install: docs/python.md's first ```python block by the system's
# Python with the installed module on PYTHONPATH; docs/fortran.md's first
# ```fortran block built by `gfortran prog.f90 $(pkg-config --cflags --libs
# domain-fortran)`, docs/c.md's first ```c block by `cc -std=c99 -Wall
# -Wextra -Werror prog.c $(pkg-config --cflags --libs domain)`, and run; then
# what it wrote is read by VTK (read_docs_output.py). --lang=fortran-cmake
# builds docs/fortran.md's program with CMake instead: the consumer project
# CONSUMER finds the installed package and links domain::fortran.
#
# usage: docs_check.sh --lang=python|fortran|c|fortran-cmake --doc=FILE --cmake=CMAKE --build=BUILD_DIR
#                      --work=DIR --python=PYTHON --reader=READER [--expect=NAME.pvd=STEPS]
#                      [--compiler=COMPILER --pkg-config=PKG_CONFIG] [--flags=FLAGS]
#                      [--consumer=DIR]
# FLAGS go to the compiler before the file (the sanitizers' of the build).
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
script_args lang:n doc:f cmake:x build:d work:n python:x reader:f expect compiler pkg-config \
  flags consumer -- "$@"
fresh_folder "$work"
install_build "$cmake" "$build" "$work/prefix" "$work/install.log"
# The lines of the first block of the language, without its fences.
fence_lang=${lang%-cmake}
block=$(awk -v fence='```'"$fence_lang" '
  !found && $0 == fence { found = 1; next }
  found == 1 && /^```$/ { exit }
  found == 1 { print }' "$doc")
[ -n "$block" ] || fail "no \`\`\`$fence_lang block in $doc"
mkdir -p "$work/run"
case "$lang" in
  python)
    printf '%s\n' "$block" >"$work/run/script.py"
    (cd "$work/run" && PYTHONPATH="$work/prefix/lib/python3/dist-packages" "$python" script.py \
       >"$work/out.txt" 2>"$work/err.txt") ||
      fail "the script failed: $(cat "$work/out.txt" "$work/err.txt")"
    ;;
  fortran | c)
    [ -x "$compiler" ] || fail "--compiler='$compiler' is not a compiler"
    if [ "$lang" = c ]; then
      source=prog.c package=domain standard="-std=c99 -Wall -Wextra -Werror"
    else
      source=prog.f90 package=domain-fortran standard=""
    fi
    printf '%s\n' "$block" >"$work/run/$source"
    libs=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" "$pkg_config" --cflags --libs "$package") ||
      fail "pkg-config does not find $package in $work/prefix/lib/pkgconfig"
    # shellcheck disable=SC2086
    (cd "$work/run" && "$compiler" $flags $standard "$source" $libs >"$work/build.txt" 2>&1) ||
      fail "$compiler $standard $source $libs failed: $(cat "$work/build.txt")"
    # A shared library is found in the install's library folder.
    (cd "$work/run" && rm -f "$source" ./*.mod &&
       LD_LIBRARY_PATH="$work/prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" ./a.out \
       >"$work/out.txt" 2>"$work/err.txt") ||
      fail "the program failed: $(cat "$work/out.txt" "$work/err.txt")"
    rm -f "$work/run/a.out"
    ;;
  fortran-cmake)
    [ -d "$consumer" ] || fail "--consumer='$consumer' is not a folder"
    printf '%s\n' "$block" >"$work/prog.f90"
    "$cmake" -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DPROGRAM="$work/prog.f90" "-DCMAKE_Fortran_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
      >"$work/build.txt" 2>&1 || fail "the consumer's configure failed: $(cat "$work/build.txt")"
    "$cmake" --build "$work/consumer" >>"$work/build.txt" 2>&1 ||
      fail "the consumer's build failed: $(cat "$work/build.txt")"
    (cd "$work/run" && LD_LIBRARY_PATH="$work/prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
       "$work/consumer/heat" >"$work/out.txt" 2>"$work/err.txt") ||
      fail "the program failed: $(cat "$work/out.txt" "$work/err.txt")"
    ;;
  *) fail "--lang='$lang' is none of python, fortran, c and fortran-cmake" ;;
esac
rm -f "$work/run/script.py"
"$python" "$reader" "$work/run" $expect || exit $?
echo "the first $lang block of $doc ran against the install; VTK read what it wrote"
echo ok
