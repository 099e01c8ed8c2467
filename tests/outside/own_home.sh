#!/usr/bin/env bash
# Runs a command with a home, a temporary folder, caches and a runtime folder
# of its own, all in FOLDER (emptied first), so that what the tools keep
# there (ParaView's and Qt's settings and runtime folder, Mesa's shader
# cache, wine's lock folders, MPI's session folders) stays in the build tree. The folder is kept
# afterwards for a look at a failed run.
#
# usage: own_home.sh FOLDER COMMAND [ARGUMENT...]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
[ $# -ge 2 ] || fail "usage: $0 FOLDER COMMAND [ARGUMENT...]"
folder=$1
shift
rm -rf "$folder" && mkdir -p "$folder"/home "$folder"/tmp "$folder"/cache "$folder"/config \
  "$folder"/data "$folder"/runtime || fail "cannot make $folder"
# Qt takes a runtime folder only when its owner alone may enter it.
chmod 700 "$folder"/runtime
export HOME=$folder/home TMPDIR=$folder/tmp XDG_CACHE_HOME=$folder/cache \
  XDG_CONFIG_HOME=$folder/config XDG_DATA_HOME=$folder/data XDG_RUNTIME_DIR=$folder/runtime \
  MESA_SHADER_CACHE_DIR=$folder/cache/mesa
# ParaView's MPI start-up loads hwloc, whose GL component opens every X
# display it finds (:0, :1, ...) to look for GPUs: a display of another test
# that ends meanwhile ends the process with "XIO: fatal IO error". Without
# that component each tool uses its own display alone.
export HWLOC_COMPONENTS=-gl
# Python's byte-code caches would otherwise land beside the scripts, in the
# source tree.
export PYTHONDONTWRITEBYTECODE=1
exec "$@"
