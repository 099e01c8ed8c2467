#!/usr/bin/env bash
# Stands in for a test whose tool is missing: skipped (exit 77), except
# under CI (CI set), where a missing tool fails.
#
# usage: missing_tool.sh REASON
if [ -n "${CI:-}" ]; then
  echo "FAIL: $1 (CI must not skip)"
  exit 1
fi
echo "SKIP: $1"
exit 77
