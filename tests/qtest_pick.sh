#!/usr/bin/env bash
# Runs part of a QtTest executable, so one long test can be several ctest
# entries that overlap:
#   qtest_pick.sh EXE --only FUNCTION...     just these functions
#   qtest_pick.sh EXE --except FUNCTION...   every other function
# Functions are listed by the executable itself, so a new one is never left out.
set -euo pipefail
exe=$1 mode=$2
shift 2
case $mode in
  --only) exec "$exe" "$@" ;;
  --except) ;;
  *) echo "qtest_pick.sh: unknown mode $mode" >&2; exit 2 ;;
esac
listing=$("$exe" -functions 2>/dev/null) || { echo "qtest_pick.sh: $exe -functions failed" >&2; exit 2; }
keep=()
while IFS= read -r line; do
  f=${line%"()"}
  [ "$f" != "$line" ] || continue
  skip=0
  for x in "$@"; do [ "$f" = "$x" ] && skip=1; done
  [ $skip = 1 ] || keep+=("$f")
done <<<"$listing"
# Every function belongs to a piece: nothing left to run here.
[ ${#keep[@]} -gt 0 ] || { echo "qtest_pick.sh: no function left"; exit 0; }
exec "$exe" "${keep[@]}"
