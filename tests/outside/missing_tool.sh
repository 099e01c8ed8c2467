#!/usr/bin/env bash
# Stands in for a test whose tool is missing: skipped (exit 77), except where
# the build requires every tool (DOMAIN_REQUIRE_TOOLS=1 in the environment,
# which the test's properties set from the CMake option of that name).
#
# usage: missing_tool.sh REASON
. "$(dirname "${BASH_SOURCE[0]}")/../script_args.sh"
[ "${DOMAIN_REQUIRE_TOOLS:-0}" = 1 ] && fail "$1 (DOMAIN_REQUIRE_TOOLS is on)"
echo "SKIP: $1"
exit 77
