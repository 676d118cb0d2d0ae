#!/usr/bin/env bash
# Fails when a relative link in README.md, docs/*.md or a folder's own
# README.md (an image or a page) points at a file that does not exist. Web addresses, mail addresses and
# links to an anchor on the same page are left alone; a link's own #anchor
# is not checked, only its file. Also fails when the main window's file
# maps leave out one of its files.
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
  echo "check_docs: broken links or incomplete file maps (see above)" >&2
  exit 1
fi
echo "check_docs: every relative link in ${#files[@]} Markdown files points at a file"
