# shellcheck shell=bash
# What the test scripts share, sourced by each (bash):
#   . "$(dirname "${BASH_SOURCE[0]}")/script_args.sh"
# fail, which ends a failed check; script_args, which reads the script's
# --name=VALUE arguments; fresh_folder and install_build, the start of the
# scripts that check an install.

# fail MESSAGE...: says what failed and ends the script with status 1.
fail() { echo "FAIL: $*"; exit 1; }

# script_args SPEC... -- ARGUMENT...: for each SPEC NAME[:KIND], sets the
# variable NAME (its dashes as underscores) to VALUE of the argument
# --NAME=VALUE, empty where there is none; for a SPEC NAME+, an array of the
# VALUEs of every such argument, the empty ones left out. KIND says what the
# value must be: x a program that can be run, d a folder, f a file, n not
# empty. An argument that no SPEC names, or a value not of its KIND, fails
# with the script's usage.
script_args() {
  local -a _specs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    _specs+=("$1")
    shift
  done
  [ $# -gt 0 ] || fail "script_args: no -- before the arguments"
  shift
  local _spec _name _var _arg _value
  for _spec in "${_specs[@]}"; do
    _name=${_spec%%:*}
    _var=${_name%+}
    _var=${_var//-/_}
    if [ "$_name" != "${_name%+}" ]; then declare -ga "$_var=()"; else declare -g "$_var="; fi
  done
  for _arg in "$@"; do
    _value=${_arg#*=}
    for _spec in "${_specs[@]}" ""; do
      [ -n "$_spec" ] || fail "unknown argument $_arg"
      _name=${_spec%%:*}
      [[ $_arg == "--${_name%+}="* ]] || continue
      _var=${_name%+}
      _var=${_var//-/_}
      if [ "$_name" = "${_name%+}" ]; then
        printf -v "$_var" '%s' "$_value"
      elif [ -n "$_value" ]; then
        eval "$_var+=(\"\$_value\")"
      fi
      break
    done
  done
  local _kind _want
  for _spec in "${_specs[@]}"; do
    [ "$_spec" != "${_spec#*:}" ] || continue
    _name=${_spec%%:*}
    _kind=${_spec#*:}
    _var=${_name//-/_}
    _value=${!_var}
    case $_kind in
      x) _want="a program that can be run"; [ -x "$_value" ] ;;
      d) _want="a folder"; [ -d "$_value" ] ;;
      f) _want="a file"; [ -f "$_value" ] ;;
      n) _want="given"; [ -n "$_value" ] ;;
      *) fail "script_args: unknown kind $_kind of --$_name" ;;
    esac || fail "usage: --$_name='$_value' is not $_want; see $0"
  done
}

# fresh_folder DIR: DIR made anew, empty.
fresh_folder() { rm -rf "$1" && mkdir -p "$1" || fail "cannot make $1"; }

# install_build CMAKE BUILD PREFIX LOG: installs the build into PREFIX, its
# output in LOG, shown where the install fails.
install_build() {
  "$1" --install "$2" --prefix "$3" >"$4" || { cat "$4"; fail "install failed"; }
}
