#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds the consumer project in
# consumer/: once finding the installed package, once adding the project's
# folder to its build, and once so with a program of its own named domain.
# In each build every program (plain, through a shared library, beside a
# formatNumber of its own, with an output.h of its own) must write the
# driver's file byte for byte. Before that, the installed CMake files must
# name no path of the building machine: not its source, build or install
# folder, not a library the build found there (each --machine-path), and no
# absolute path at all outside comments, so that the package works wherever
# it is copied and finds its dependencies on the machine that uses it.
#
# usage: package_check.sh --cmake=CMAKE --build=BUILD_DIR --source=SOURCE_DIR --work=DIR
#        --build-type=TYPE --cxx=COMPILER --cxx-flags=FLAGS --expected=FILE
#        [--machine-path=PATH]...
set -u
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
script_args cmake:x build:d source:d work:n build-type cxx cxx-flags expected:f machine-path+ -- "$@"

fresh_folder "$work"
prefix=$work/prefix
install_build "$cmake" "$build" "$prefix" "$work/install.log"
for f in bin/domain share/doc/domain/LICENSE include/domain/world.h include/domain/field.h include/domain/output.h \
         lib/cmake/domain/domainConfig.cmake lib/cmake/domain/domainConfigVersion.cmake; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done
[ -x "$prefix/bin/domain" ] || fail "bin/domain cannot be run"
echo "installed into $prefix:"
(cd "$prefix" && find . -type f | sort)

package=$prefix/lib/cmake/domain
for path in "$source" "$build" "$prefix" "${machine_path[@]}"; do
  if grep -rnF -- "$path" "$package"; then fail "the installed CMake files name $path"; fi
done
# An absolute path in code, not in a comment: a quote, a space, a
# semicolon or a parenthesis and then a slash and a letter.
if grep -rnE '^[^#]*(^|["; (])/[A-Za-z]' "$package"; then
  fail "the installed CMake files name an absolute path"
fi
echo "the installed CMake files name no path of this machine"

# consume NAME PROGRAM EXTRA_CMAKE_ARGUMENTS...: configure, build and run the
# consumer, whose program is PROGRAM.
consume() {
  local name=$1 dir=$work/$1 program=$2
  shift 2
  echo "--- consumer, $name"
  "$cmake" -S "$source/tests/consumer" -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCONSUMER_TARGET="$program" "$@" ||
    fail "$name: configure failed"
  "$cmake" --build "$dir" || fail "$name: build failed"
  local app
  for app in "$program" app_shared app_own_format app_own_header; do
    (cd "$dir" && "./$app" "$app.vti" >/dev/null) || fail "$name, $app: the consumer failed"
    cmp "$dir/$app.vti" "$expected" || fail "$name, $app: the file differs from the expected file"
    echo "$name, $app: wrote the expected file"
  done
}
consume found-package app -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
consume added-subdirectory app -DDOMAIN_SOURCE_DIR="$source"
consume own-target-domain domain -DDOMAIN_SOURCE_DIR="$source"
echo ok
