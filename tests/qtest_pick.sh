#!/usr/bin/env bash
# Runs part of a QtTest executable, so one long test can be several ctest
# entries that overlap:
#   qtest_pick.sh EXE --only ENTRY...     just these
#   qtest_pick.sh EXE --except ENTRY...   everything else
# An entry is a function or one data row of it (function:tag).
# What there is to run is listed by the executable itself, so a new function
# or row is never left out.
set -euo pipefail
exe=$1 mode=$2
shift 2
case $mode in
  --only) exec "$exe" "$@" ;;
  --except) ;;
  *) echo "qtest_pick.sh: unknown mode $mode" >&2; exit 2 ;;
esac
listing=$("$exe" -datatags 2>/dev/null) || { echo "qtest_pick.sh: $exe -datatags failed" >&2; exit 2; }
taken() { local x; for x in "${@:2}"; do [ "$x" = "$1" ] && return 0; done; return 1; }
keep=()
rowsTaken=()  # functions some of whose rows run elsewhere
while IFS= read -r line; do
  # "Class function" or "Class function tag with spaces"
  rest=${line#* }
  f=${rest%% *}
  [ -n "$f" ] || continue
  taken "$f" "$@" && continue
  if [ "$rest" != "$f" ]; then
    tag=${rest#* }
    for x in "$@"; do
      if [ "${x%%:*}" = "$f" ]; then rowsTaken+=("$f"); break; fi
    done
    if taken "$f" "${rowsTaken[@]}"; then
      taken "$f:$tag" "$@" || keep+=("$f:$tag")
      continue
    fi
  fi
  taken "$f" "${keep[@]}" || keep+=("$f")
done <<<"$listing"
# Everything belongs to a piece: nothing left to run here.
[ ${#keep[@]} -gt 0 ] || { echo "qtest_pick.sh: nothing left"; exit 0; }
exec "$exe" "${keep[@]}"
