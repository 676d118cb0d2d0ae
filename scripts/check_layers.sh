#!/usr/bin/env bash
# Checks that includes point one way between the program's folders: a folder
# may include its own headers and those of the folders listed after it, never
# one above it. Tests, benchmarks and fuzzing may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A may=(
  [files]="files"
  [ecu]="ecu files"
  [sim]="sim ecu files"
  [cli]="cli sim ecu files"
  [widgets]="widgets"
  [resources]="resources"
  [ui/text]="ui/text resources ecu files"
  [ui/controls]="ui/controls ui/text widgets"
  [ui/platform]="ui/platform ecu files"
  [ui/dialogs]="ui/dialogs ui/text ui/controls ui/platform widgets resources ecu files"
  [ui/window]="ui/window ui/dialogs ui/text ui/controls ui/platform widgets resources sim ecu files"
)
# Longest folder first, so ui/text wins over ui.
folders=$(printf '%s\n' "${!may[@]}" | awk '{print length, $0}' | sort -rn | cut -d' ' -f2-)
folder_of() {
  local f
  for f in $folders; do
    case "$1" in "$f"/*) echo "$f"; return ;; esac
  done
  echo ""
}
bad=0
while IFS= read -r file; do
  home=$(folder_of "$file")
  [ -n "$home" ] || continue
  while IFS= read -r inc; do
    if [[ "$inc" != */* ]]; then
      [ -e "$(dirname "$file")/$inc" ] && continue
      echo "$file: #include \"$inc\" is not beside it; root it at the project"; bad=1; continue
    fi
    to=$(folder_of "$inc")
    [ -n "$to" ] || continue          # tests/, generated or system headers
    case " ${may[$home]} " in *" $to "*) ;; *)
      echo "$file ($home) includes $inc ($to): $home may use only: ${may[$home]}"; bad=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp')
if [ "$bad" -ne 0 ]; then
  echo "check_layers: includes point the wrong way (see above)"; exit 1
fi
echo "check_layers: every include points down or sideways within its folder"
