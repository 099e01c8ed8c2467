#!/usr/bin/env bash
# The README's MPI example as a user builds it: its code is the file the
# suite keeps (SOURCE), compiled against a fresh install with nothing but
# MPI's compiler wrapper and pkg-config's flags for domain-mpi, as
# `mpicxx app.cpp $(pkg-config --cflags --libs domain-mpi)`, and run on 3
# ranks (and on 40, more ranks than the grid has cells along z) under
# mpirun: it must print nothing and write out/wave.pvd listing its 10 steps,
# each a parallel data set whose pieces VTK reads as the one grid with the
# values the example computes.
#
# usage: mpi_example_check.sh --cmake=CMAKE --build=BUILD_DIR --source=SOURCE_DIR --work=DIR
#        --pkg-config=PKG_CONFIG --mpicxx=MPICXX --mpirun=MPIRUN --python=PYTHON
#        --readme=README --example=SOURCE [--cxx-flags=FLAGS]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
script_args cmake:x build:d source:d work:n pkg-config:x mpicxx:n mpirun:x python:x readme:f \
  example:f cxx-flags -- "$@"

marker="<!-- $(basename "$(dirname "$example")")/$(basename "$example") -->"
block=$(awk -v marker="$marker" '
  $0 == marker { found = 1; next }
  found == 1 && /^```cpp$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$readme")
[ -n "$block" ] || fail "no code block after $marker in $readme"
diff <(printf '%s\n' "$block") "$example" || fail "the README's MPI example differs from $example"

fresh_folder "$work"
prefix=$work/prefix
install_build "$cmake" "$build" "$prefix" "$work/install.log"
pc=$(find "$prefix" -name domain-mpi.pc)
[ "$(echo "$pc" | grep -c .)" -eq 1 ] || fail "the install has no domain-mpi.pc, or more than one: $pc"
echo "--- $pc"
cat "$pc"
# Only this prefix's packages, not the machine's.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
pcflags=$("$pkg_config" --cflags --libs domain-mpi) || fail "pkg-config cannot read domain-mpi.pc"
echo "pkg-config --cflags --libs domain-mpi: $pcflags"
case " $pcflags " in
  *" -ldomain_mpi "*"-ldomain "*) ;;
  *) fail "the flags do not name domain_mpi before domain" ;;
esac
cp "$example" "$work/app.cpp"
# shellcheck disable=SC2086
"$mpicxx" $cxx_flags -std=c++17 "$work/app.cpp" -o "$work/app" $pcflags || fail "the example did not build"
# A shared library is found where the install put it, as its user would
# point the loader at it.
libdir=$(dirname "$(dirname "$pc")")
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# mpirun pinned to no core (the suite's own cores are taken as they come),
# its ranks reaching no X display.
unset DISPLAY
export HWLOC_COMPONENTS=-gl
as_root=()
[ "$(id -u)" -eq 0 ] && as_root=(--allow-run-as-root)
for ranks in 3 40; do
  run=$work/run-$ranks
  mkdir -p "$run"
  (cd "$run" && "$mpirun" "${as_root[@]}" --oversubscribe --bind-to none -x LD_LIBRARY_PATH \
     -x HWLOC_COMPONENTS -np "$ranks" "$work/app" </dev/null >out.txt 2>err.txt) ||
    fail "the example failed on $ranks ranks: $(cat "$run/out.txt" "$run/err.txt")"
  [ -s "$run/out.txt" ] || [ -s "$run/err.txt" ] &&
    fail "the example printed on $ranks ranks: $(cat "$run/out.txt" "$run/err.txt")"
  "$python" - "$run/out" "$ranks" <<'PY' || fail "the example's series on $ranks ranks is not what it computed"
import math, os, sys
import xml.etree.ElementTree as ET
folder, ranks = sys.argv[1], int(sys.argv[2])
steps = ET.parse(os.path.join(folder, "wave.pvd")).getroot().findall("./Collection/DataSet")
want = [("%g" % (0.1 * n), "wave_%06d.pvti" % n) for n in range(10)]
got = [("%g" % float(s.get("timestep")), s.get("file")) for s in steps]
if got != want:
    sys.exit("wave.pvd lists %r" % got)
from vtkmodules.vtkIOXML import vtkXMLPImageDataReader
nx, ny, nz = 17, 9, 33
for n in (0, 9):
    reader = vtkXMLPImageDataReader()
    reader.SetFileName(os.path.join(folder, "wave_%06d.pvti" % n))
    reader.Update()
    image = reader.GetOutput()
    if reader.GetNumberOfPieces() != min(ranks, nz - 1) or image.GetDimensions() != (nx, ny, nz):
        sys.exit("step %d: %d pieces, dimensions %r" % (n, reader.GetNumberOfPieces(), image.GetDimensions()))
    phi = image.GetPointData().GetArray("phi")
    t = n * 0.1
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                value = math.sin(i * (2.0 / (nx - 1)) - t) * math.cos(k * (4.0 / (nz - 1)))
                got = phi.GetValue(i + nx * (j + ny * k))
                if abs(got - value) > 1e-15:
                    sys.exit("step %d, node (%d, %d, %d): %r, expected %r" % (n, i, j, k, got, value))
print("%d ranks: wave.pvd lists 10 steps; VTK reads steps 0 and 9 as the whole grid, value for value"
      % ranks)
PY
done
echo ok
