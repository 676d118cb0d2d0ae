#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows and packs it:
#   bash scripts/build-windows.sh            Qt (once per machine), program, folder, zip, installer
#   bash scripts/build-windows.sh --qt-only  just the Windows Qt
# Qt for Windows is built from Debian's own qtbase source with MinGW-w64 and kept in
# $PELLAMOR_WINQT_CACHE (default /var/cache/pellamor), in a folder named after the
# Qt version and a hash of the configure line, so later runs and fresh clones reuse it.
# Output: build-windows/ (the cross build), build-windows/PellamorSetup/ (the folder
# that runs), build-windows/package/PellamorSetup-<version>-win64.zip and
# PellamorSetup-<version>-win64-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
step() { echo "== [windows ${SECONDS} s] $*"; }
qt_only=0
[ "${1:-}" = "--qt-only" ] && qt_only=1

# At most 8 compilers: the machine is shared, and Qt builds fast enough on 8.
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
jobs=${PELLAMOR_WIN_JOBS:-$jobs}

step "Installing what is missing"
pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 nsis zip qt6-translations-l10n
      qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils cmake ninja-build)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The Windows Qt must be the host Qt's version: its moc, rcc and uic are used.
qt_deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # e.g. 6.4.2+dfsg-10
qt_version=${qt_deb_version%%+*}
toolchain=$src/packaging/windows/mingw-w64-x86_64.cmake
qt_configure=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_xml=OFF
  # OpenGL off alone still leaves the Windows platform plugin asking for it.
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF
  # Debian's source leaves out the wintab header.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=ON
)
qt_key=$( (echo "$qt_deb_version"; printf '%s\n' "${qt_configure[@]}"; cat "$toolchain") \
          | sha256sum | cut -c1-12)
cache_root=${PELLAMOR_WINQT_CACHE:-/var/cache/pellamor}
qt_prefix=$cache_root/winqt-$qt_version-$qt_key

build_qt() {
  local work=$cache_root/winqt-build-$qt_key
  rm -rf "$work" "$qt_prefix"
  mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  # A private apt configuration with Debian's deb-src line: the machine's own
  # sources are left as they are.
  cat > "$work/apt/sources/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  local apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
                     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
  step "Fetching Debian's qt6-base $qt_deb_version source"
  apt-get "${apt_private[@]}" update -qq
  (cd "$work" && apt-get "${apt_private[@]}" source -qq --download-only "qt6-base=$qt_deb_version" \
     2>&1 | grep -v "unsandboxed as root" || true)
  ls "$work"/qt6-base_*.dsc >/dev/null
  (cd "$work" && dpkg-source -x --no-check qt6-base_*.dsc qtbase >/dev/null)
  step "Configuring Qt $qt_version for Windows"
  cmake -S "$work/qtbase" -B "$work/build" "${qt_configure[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        > "$work/configure.log" 2>&1 || { tail -40 "$work/configure.log"; exit 1; }
  step "Building Qt $qt_version for Windows ($jobs at once; about 6 min on 8 cores)"
  cmake --build "$work/build" -j"$jobs" > "$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
  cmake --install "$work/build" > "$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
  # Marked whole only after every file is in place: an interrupted build is
  # never taken as done.
  echo "$qt_deb_version" > "$qt_prefix/.complete"
  rm -rf "$work"
}

mkdir -p "$cache_root"
exec 9>"$cache_root/winqt.lock"
flock 9     # a second run waits for the first one's Qt rather than building its own
if [ -f "$qt_prefix/.complete" ]; then
  step "Windows Qt $qt_version from $qt_prefix"
else
  build_qt
fi
flock -u 9
[ "$qt_only" = 1 ] && exit 0

# The language tables are converted at build time by a tool that must run
# here: the native one (a native build's, else built on its own).
host_tools=$src/build-windows/host
if [ -x build/resources/pellamor_langconv ]; then
  langconv=$src/build/resources/pellamor_langconv
else
  step "Building the native language-table converter"
  cmake -S . -B "$host_tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLAMOR_GUI=ON \
        -DPELLAMOR_BENCH=OFF >/dev/null
  cmake --build "$host_tools" --target pellamor_langconv -j"$jobs" >/dev/null
  langconv=$host_tools/resources/pellamor_langconv
fi

step "Cross-building the program"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cross=$src/build-windows/cross
cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
      -DPELLAMOR_BENCH=OFF -DPELLAMOR_HOST_LANGCONV="$langconv" "${launcher[@]}" >/dev/null
cmake --build "$cross" -j"$jobs"

step "Laying out the program folder"
version=$(sed -n 's/^project(PellamorEcuSetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$src/build-windows/PellamorSetup
rm -rf "$out"
mkdir -p "$out/platforms" "$out/styles" "$out/imageformats" "$out/translations"
cp "$cross/ui/PellamorSetup.exe" "$cross/cli/pellamor-cli.exe" "$out/"
for m in Core Gui Widgets Concurrent; do cp "$qt_prefix/bin/Qt6$m.dll" "$out/"; done
# The offscreen platform too: --screenshots runs without a screen.
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$qt_prefix/plugins/platforms/qoffscreen.dll" "$out/platforms/"
cp "$qt_prefix/plugins/styles/"*.dll "$out/styles/"
cp "$qt_prefix/plugins/imageformats/"*.dll "$out/imageformats/"
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
   /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll /usr/x86_64-w64-mingw32/lib/zlib1.dll "$out/"
# Qt's own texts (file dialogs, buttons) in the program's languages and more.
cp /usr/share/qt6/translations/qtbase_*.qm "$out/translations/"
printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' > "$out/qt.conf"
cp packaging/copyright "$out/COPYRIGHT.txt"
x86_64-w64-mingw32-strip "$out"/*.exe "$out"/*.dll "$out"/*/*.dll

# Every DLL that a program or plugin imports must be in the folder or be a
# part of Windows: what wine provides of it, and the API sets (api-ms-win-*,
# ext-ms-*), which the Windows loader itself resolves.
step "Checking every DLL import"
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
missing_dll=0
while IFS= read -r binary; do
  while IFS= read -r dll; do
    lower=${dll,,}
    case "$lower" in api-ms-win-*|ext-ms-*) continue ;; esac
    if ls "$out" | tr 'A-Z' 'a-z' | grep -qxF "$lower"; then continue; fi
    if [ -e "$wine_dlls/$lower" ] || ls "$wine_dlls" | tr 'A-Z' 'a-z' | grep -qxF "$lower"; then continue; fi
    echo "${binary#$out/} imports $dll, which is neither in the folder nor part of Windows" >&2
    missing_dll=1
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$out" -name '*.exe' -o -name '*.dll')
[ "$missing_dll" = 0 ] || exit 1

step "Packing the zip and the installer"
pkg=$src/build-windows/package
rm -rf "$pkg"; mkdir -p "$pkg"
zip_name=PellamorSetup-$version-win64.zip
(cd "$src/build-windows" && zip -qr9 "$pkg/$zip_name" PellamorSetup)
makensis -V2 -DVERSION="$version" -DSOURCE="$out" -DOUTFILE="$pkg/PellamorSetup-$version-win64-setup.exe" \
         -DICON="$src/packaging/windows/PellamorSetup.ico" packaging/windows/installer.nsi
ls -l "$pkg"
