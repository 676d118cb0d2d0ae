#!/usr/bin/env bash
# Fails when a relative link in README.md, docs/*.md or a folder's own
# README.md (an image or a page) points at a file that does not exist. Web addresses, mail addresses and
# links to an anchor on the same page are left alone; a link's own #anchor
# is not checked, only its file. Also fails when a project path written
# in a code span names nothing in the tree (the rule is below, above its
# loop), and when the main window's file maps leave out one of its files.
set -euo pipefail
cd "$(dirname "$0")/.."

shopt -s nullglob
files=(README.md docs/*.md)
# Each folder's README (build trees left out).
for readme in */README.md */*/README.md */*/*/README.md; do
  case "$readme" in build*) continue ;; esac
  files+=("$readme")
done
bad=0
for md in "${files[@]}"; do
  dir=$(dirname "$md")
  # Inline links and images: ](target) or ](target "title");
  # reference definitions: [name]: target
  while IFS=: read -r line target; do
    target=${target#<}
    target=${target%%>*}
    target=${target%% *}
    case "$target" in
      ''|'#'*|http://*|https://*|mailto:*) continue ;;
    esac
    path=${target%%#*}
    path=${path%%\?*}
    # %20 and friends: only the blank is worth decoding here.
    path=${path//%20/ }
    if [[ ! -e "$dir/$path" ]]; then
      echo "$md:$line: broken link: $target" >&2
      bad=1
    fi
  done < <(
    # Code blocks and code spans are not links.
    awk '/^[[:space:]]*```/ { code = !code; next }
         code { next }
         {
           s = $0; gsub(/`[^`]*`/, "", s)
           if (match(s, /^[[:space:]]*\[[^]]+\]:[[:space:]]*[^[:space:]]+/)) {
             d = substr(s, RSTART, RLENGTH); sub(/^[[:space:]]*\[[^]]+\]:[[:space:]]*/, "", d)
             print NR ":" d
           }
           while (match(s, /\]\([^)]*\)/)) {
             print NR ":" substr(s, RSTART + 2, RLENGTH - 3)
             s = substr(s, RSTART + RLENGTH)
           }
         }' "$md"
  )
done
# Project paths in code spans. A span outside fenced blocks is taken as a
# project path when it is one word and either holds a "/" (`ecu/clock.h`,
# `ui/dialogs/`, `golden/*.ECU`) or is a bare file name ending in one of
# the tree's source extensions (`recorder.h`, `measure_plot.sh`). Left
# alone: anything with a blank (a command line), absolute and home paths
# (`/dev/pts/3`, `~/.config/...`), Qt resources and addresses (any ":"),
# settings and placeholders (any of = < > $ \ | , ( ) ...), and build
# outputs (a first folder `build` or `build-*`). A path with a "/" must
# exist relative to the project root or to the Markdown file's folder;
# a trailing "/" asks for a folder; a glob must match at least one entry;
# a path without an extension may also name the program built from a
# source beside it (`bench/ui_cost` from `bench/ui_cost.cpp`). A bare
# file name in a folder's README names a file in that folder or below it
# (write another folder's file with its path: `ecu/byteport.h`); in
# README.md and docs/ it must be the name of some file in the tree. Bare
# globs (`unit1_*.cpp`) and other words (class names, `golf.ECU`) are
# left alone.
declare -A in_tree=()
while IFS= read -r -d '' f; do
  in_tree[${f##*/}]=1
done < <(find . \( -path './build' -o -path './build-*' -o -path './.git' \) -prune \
           -o -type f -print0)
bare_ext='h|cpp|sh|cmake|md|txt|py|nsi|rc|in'
path_exists() { # $1 = path as written, $2 = folder it may be relative to
  local p=$1 base m
  for base in . "$2"; do
    if [[ $p == */ ]]; then
      for m in $base/${p%/}; do [[ -d $m ]] && return 0; done
    else
      for m in $base/$p; do [[ -e $m ]] && return 0; done
      [[ ${p##*/} == *.* ]] && continue
      for m in "$base/$p".*; do [[ -f $m ]] && return 0; done
    fi
  done
  return 1
}
# span_verdict FOLDER SPAN sets verdict: "skip" (not a project path), "ok"
# or "stale" (no subshell: it runs once per code span).
span_verdict() {
  local dir=$1 span=$2
  case "$span" in
    *[[:space:]]*|/*|'~'*|*:*|*[=\<\>\$\\\|,\(\)]*|*...*|build/*|build-*/*) verdict=skip; return ;;
  esac
  if [[ $span == */* ]]; then
    path_exists "$span" "$dir" && verdict=ok || verdict=stale
  elif [[ $span =~ ^[A-Za-z0-9_.+-]+\.($bare_ext)$ ]]; then
    if [[ $dir == . || $dir == docs ]]; then
      [[ -n ${in_tree[$span]:-} ]] && verdict=ok || verdict=stale
    else
      [[ -n $(find "$dir" -name "$span" -print -quit) ]] && verdict=ok || verdict=stale
    fi
  else
    verdict=skip
  fi
}
# The rule itself, on spans of the kinds the docs hold (names this tree
# has moved away from among them), before it judges the docs.
while read -r want dir span; do
  span_verdict "$dir" "$span"
  if [[ $verdict != "$want" ]]; then
    echo "check_docs: the path rule says $verdict, not $want, for \`$span\` in $dir/" >&2
    bad=1
  fi
done <<'CASES'
ok    .          scripts/check_docs.sh
ok    .          ui/dialogs/
ok    docs       ../ui/window/Unit1.h
ok    .          ui/window/unit1_*.cpp
ok    .          bench/ui_cost
ok    tests      common/golden/
ok    scripts    check_docs.sh
ok    docs       check_layers.sh
stale .          dialogs/
stale .          scripts/measure_plot.sh
stale .          ecu/recorder.h
stale .          cli/csvplot.*
stale .          scripts/check_docs.sh/
stale tests      golden/
stale ecu        recorder.h
stale ecu        check_docs.sh
stale docs       tst_sim.cpp
skip  .          /dev/pts/3
skip  .          ~/.config/Pellamor/PellamorSetup/PellamorSetup.ini
skip  .          build/bench/bench_log
skip  .          build-windows/package/
skip  .          :/extra/ENGLISH
skip  .          QT_HOST_PATH=/usr
skip  .          build/package/pellamor-ecu-setup_<version>_<arch>.deb
skip  .          /dev/serial/by-id/...
skip  .          unit1_*.cpp
skip  .          Tecu::ReceiveByte
skip  .          golf.ECU
CASES
for md in "${files[@]}"; do
  dir=$(dirname "$md")
  while IFS=$'\t' read -r line span; do
    span_verdict "$dir" "$span"
    [[ $verdict == stale ]] || continue
    echo "$md:$line: no such path in the tree: $span" >&2
    bad=1
  done < <(
    awk '/^[[:space:]]*```/ { code = !code; next }
         code { next }
         {
           s = $0
           while (match(s, /`[^`]+`/)) {
             print NR "\t" substr(s, RSTART + 1, RLENGTH - 2)
             s = substr(s, RSTART + RLENGTH)
           }
         }' "$md"
  )
done
# The window's file maps (its README's table, the top of Unit1.h) name
# every one of its unit1_* files.
for src in ui/window/unit1_*; do
  name=$(basename "$src")
  for map in ui/window/README.md ui/window/Unit1.h; do
    if ! grep -q -- "$name" "$map"; then
      echo "$map: $name is not in its file map" >&2
      bad=1
    fi
  done
done
if (( bad )); then
  echo "check_docs: broken links, stale paths or incomplete file maps (see above)" >&2
  exit 1
fi
echo "check_docs: every relative link and project path in ${#files[@]} Markdown files names a file"
