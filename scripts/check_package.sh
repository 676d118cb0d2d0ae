#!/usr/bin/env bash
# Checks the Debian package from outside: unpacks it into a fresh root, looks
# for every file it must carry, validates the desktop entry, runs the unpacked
# programs, and checks that each manual page still lists every option its
# program's --help lists. Needs a built tree (bash scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh | tail -1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
fail=0
bad() { echo "package check: $*" >&2; fail=1; }

pkg=pellamor-ecu-setup
version=$(dpkg-deb -f "$deb" Version)
want=(usr/bin/PellamorSetup usr/bin/pellamor-cli usr/bin/ecusim
      usr/share/applications/$pkg.desktop
      usr/share/icons/hicolor/scalable/apps/$pkg.svg
      usr/share/man/man1/PellamorSetup.1.gz usr/share/man/man1/pellamor-cli.1.gz
      usr/share/man/man1/ecusim.1.gz
      usr/share/doc/$pkg/copyright usr/share/doc/$pkg/changelog.gz)
for s in 16 22 24 32 48 64 128 256; do want+=("usr/share/icons/hicolor/${s}x${s}/apps/$pkg.png"); done
for f in "${want[@]}"; do [ -s "$root/$f" ] || bad "missing $f"; done
for s in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/$pkg.png"
  [ -s "$png" ] && { file "$png" | grep -q "$s x $s" || bad "$png is not $s x $s"; }
done

# Depends comes from the programs' shared libraries: Qt must be among them.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
  grep -q "$lib" <<<"$depends" || bad "Depends lacks $lib: $depends"
done
zcat "$root/usr/share/doc/$pkg/changelog.gz" | grep -qx "$version" || bad "changelog has no entry for $version"

entry="$root/usr/share/applications/$pkg.desktop"
desktop-file-validate "$entry" || bad "desktop entry does not validate"
grep -q '^Exec=PellamorSetup$' "$entry" || bad "desktop entry does not start PellamorSetup"
grep -q '^Icon=pellamor-ecu-setup$' "$entry" || bad "desktop entry names another icon"
for lc in ar de fa it ru th tr; do
  grep -q "^Comment\[$lc\]=" "$entry" || bad "desktop entry has no comment in $lc"
done

# The unpacked programs run from their new place (Qt from the system).
"$root/usr/bin/pellamor-cli" --version | grep -q "$version" || bad "pellamor-cli --version does not say $version"
"$root/usr/bin/ecusim" --help >/dev/null || bad "ecusim --help failed"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/PellamorSetup" --version >/dev/null || bad "PellamorSetup --version failed"

# Every option of --help (its description joined over wrapped lines) must
# appear in the rendered manual page.
squeeze() { tr -s ' \n\t' '   ' | sed "s/[‐−]/-/g; s/[‘’]/'/g; s/^ //; s/ \$//"; }
for prog in PellamorSetup pellamor-cli ecusim; do
  # Rendered wide, so that no line breaks (or hyphenates) inside a sentence.
  page=$(zcat "$root/usr/share/man/man1/$prog.1.gz" | groff -man -Tutf8 -P-cbou -rLL=1000n 2>/dev/null | squeeze)
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/$prog" --help |
    awk '/^ +-/ { if (e) print e; e = $0; next }
         /^        +[^ -]/ && e { e = e " " $0; next }
         { if (e) print e; e = "" }
         END { if (e) print e }' > "$root/options"
  [ -s "$root/options" ] || bad "$prog --help lists no options"
  while IFS= read -r line; do
    option=$(squeeze <<<"$line")
    grep -qF -- "$option" <<<"$page" || bad "$prog manual page lacks: $option"
  done < "$root/options"
done

[ $fail -eq 0 ] && echo "package check: $deb ($version) passed"
exit $fail
