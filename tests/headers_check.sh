#!/usr/bin/env bash
# Compiles every installed header alone, included with -I as another project
# includes it, with the strictest warnings as errors.
#
# The internal headers beside the sources (src/LAYER/*.h) must not be installed,
# and every installed header is named, as <domain/NAME.h>, in the README's
# list and in the comment of the installed CMake package's config file.
#
# usage: headers_check.sh --cmake=CMAKE --build=BUILD_DIR --source=SOURCE_DIR --work=DIR
#                         --cxx=COMPILER --cxx-flags=FLAGS
set -u
. "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
script_args cmake:x build:d source:d work:n cxx:n cxx-flags -- "$@"
[ -d "$source/src" ] || fail "usage: --source='$source' has no src folder; see $0"
fresh_folder "$work"
install_build "$cmake" "$build" "$work/prefix" "$work/install.log"
headers=$(cd "$work/prefix/include" && ls domain/*.h) || fail "no headers installed"
failed=0
for internal in "$source"/src/*/*.h; do
  [ "$(basename "$(dirname "$internal")")" = domain ] && continue
  if [ -e "$work/prefix/include/domain/$(basename "$internal")" ]; then
    echo "FAIL: the internal header $(basename "$internal") is installed"
    failed=1
  fi
done
config="$work/prefix/lib/cmake/domain/domainConfig.cmake"
[ -f "$config" ] || config=$(find "$work/prefix" -name domainConfig.cmake | head -n 1)
for h in $headers; do
  for doc in "$source/README.md" "$config"; do
    grep -qF "<$h>" "$doc" || { echo "FAIL: $doc does not name <$h>"; failed=1; }
  done
done
for h in $headers; do
  # shellcheck disable=SC2086
  if echo "#include <$h>" | "$cxx" $cxx_flags -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror \
       -I"$work/prefix/include" -fsyntax-only -x c++ -; then
    echo "$h: clean"
  else
    echo "FAIL: $h"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo ok
