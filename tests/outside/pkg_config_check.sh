#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds the README's example
# with nothing but the compiler and pkg-config's flags for domain, as
# `c++ app.cpp $(pkg-config --cflags --libs domain)`, and once more with
# --static; each program must write the driver's file byte for byte. Where
# the install holds the shared library, the program must load it, by its
# major version's name (libdomain.so.2), from the install, and the library
# must show its API alone: the writer, not an internal function.
#
# usage: pkg_config_check.sh --cmake=CMAKE --build=BUILD_DIR --source=SOURCE_DIR --work=DIR
#        --pkg-config=PKG_CONFIG --cxx=COMPILER --cxx-flags=FLAGS --expected=FILE
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
script_args cmake:x build:d source:d work:n pkg-config:x cxx:n cxx-flags expected:f -- "$@"
[ -f "$source/README.md" ] || fail "usage: --source='$source' has no README.md; see $0"

fresh_folder "$work"
prefix=$work/prefix
install_build "$cmake" "$build" "$prefix" "$work/install.log"
pc=$(find "$prefix" -name domain.pc) || fail "cannot search $prefix"
[ "$(echo "$pc" | grep -c .)" -eq 1 ] || fail "the install has no domain.pc, or more than one: $pc"
echo "--- $pc"
cat "$pc"

# The first C++ block of the README's section on using the library.
sed -n '/^## Using the library/,/^## /p' "$source/README.md" |
  awk '/^```cpp$/ { inside = 1; next } inside && /^```$/ { exit } inside' >"$work/app.cpp"
grep -q 'int main' "$work/app.cpp" || fail "no example found in the README"

libdir=$(dirname "$(dirname "$pc")")
shared=""
if [ -e "$libdir/libdomain.so" ]; then
  shared=$(readelf -d "$libdir/libdomain.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$shared" = libdomain.so.2 ] || fail "the shared library's SONAME is '$shared', not libdomain.so.2"
  [ -e "$libdir/$shared" ] || fail "the install has no $shared"
  symbols=$(nm -D -C --defined-only "$libdir/$shared") || fail "nm cannot read $shared"
  grep -q 'domain::writeImageFile(' <<<"$symbols" || fail "$shared does not show domain::writeImageFile"
  grep -q 'domain::putEscaped(' <<<"$symbols" && fail "$shared shows the internal domain::putEscaped"
  echo "$shared shows domain::writeImageFile, not the internal domain::putEscaped"
  # Its user points the loader at the install.
  export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

# Only this prefix's packages, not the machine's: a domain.pc installed
# elsewhere must not stand in for this one.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
for how in "" --static; do
  pcflags=$("$pkg_config" --cflags --libs $how domain) || fail "pkg-config $how cannot read domain.pc"
  echo "pkg-config --cflags --libs $how domain: $pcflags"
  case " $pcflags " in
    *" -I$prefix/"*) ;;
    *) fail "the flags do not name the install's headers" ;;
  esac
  dir=$work/app$how
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  "$cxx" $cxx_flags -std=c++17 "$work/app.cpp" -o "$dir/app" $pcflags || fail "the example did not build ($how)"
  if [ -n "$shared" ]; then
    readelf -d "$dir/app" | grep -qF "Shared library: [$shared]" || fail "the example does not load $shared ($how)"
    loaded=$(cd "$dir" && ldd ./app | awk -v lib="$shared" '$1 == lib { print $3 }')
    [ "$(realpath "$loaded")" = "$(realpath "$libdir/$shared")" ] ||
      fail "the example loads $shared from '$loaded', not from the install ($how)"
  fi
  (cd "$dir" && ./app) || fail "the example failed ($how)"
  cmp "$dir/fields.vti" "$expected" || fail "the example's file differs from the expected file ($how)"
  echo "built with pkg-config $how: wrote the expected file"
done
echo ok
