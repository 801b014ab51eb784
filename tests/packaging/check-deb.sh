#!/usr/bin/env bash
# Builds the .deb of the release preset, unpacks it into a fresh directory
# tree and checks what it would install: the program and its web engine
# module, the desktop entry, the icons, the AppStream metainfo, the package's
# dependencies, and that the unpacked program starts.
#
# Usage: tests/packaging/check-deb.sh [BUILD_DIR]   (default build/release)
# Needs dpkg-deb, dpkg-shlibdeps, desktop-file-validate, appstreamcli, file
# and binutils (scripts/install-deps installs them; binutils comes with dpkg-dev).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/release}")
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
check() { # description command...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Build only the program (and its package), not the benchmarks and tools.
(cd "$root" && cmake --preset release -B "$build" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null)
cmake --build "$build" --target zivazedo-filemanager -j "$(nproc)"
rm -f "$build"/zivazedo-filemanager_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/zivazedo-filemanager_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one zivazedo-filemanager_*.deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

work=$(mktemp -d -t zivazedo-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree=$work/root
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/DEBIAN"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = zivazedo-filemanager
version=$(sed -n 's/^project(ZivazedoFilemanager VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "version $version" test "$(field Version)" = "$version"
check "architecture" test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "file name" test "$(basename "$deb")" = "zivazedo-filemanager_${version}_$(dpkg --print-architecture).deb"
depends=$(field Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps from the linked libraries, and named by hand for
# what is loaded at run time.
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6webenginecore6 \
  libqt6webenginewidgets6 libjpeg62-turbo libqt6webenginecore6-bin fonts-liberation2; do
  check "depends on $p" grep -qxF "$p" <<<"$(tr ',' '\n' <<<"$depends" | awk '{print $1}')"
done
recommends=$(field Recommends)
echo "Recommends: $recommends"
# Native windows on a Wayland desktop; without it Qt falls back to X11.
check "recommends qt6-wayland" grep -qxF qt6-wayland <<<"$(tr ',' '\n' <<<"$recommends" | awk '{print $1}')"
# The dependencies resolve on this Debian (apt only simulates the install).
check "apt-get resolves the dependencies" \
  bash -c "apt-get install -s -qq '$deb' >'$work/apt.log' 2>&1 || { cat '$work/apt.log' >&2; false; }"

# Exactly these files, nothing else (no tests, tools or headers).
expected="./usr/bin/zivazedo-filemanager
./usr/lib/zivazedo-filemanager/libzivazedo_webengine.so
./usr/share/applications/zivazedo-filemanager.desktop
./usr/share/icons/hicolor/128x128/apps/zivazedo-filemanager.png
./usr/share/icons/hicolor/16x16/apps/zivazedo-filemanager.png
./usr/share/icons/hicolor/32x32/apps/zivazedo-filemanager.png
./usr/share/icons/hicolor/48x48/apps/zivazedo-filemanager.png
./usr/share/metainfo/de.vozodevu.zivazedo_filemanager.metainfo.xml"
actual=$(cd "$tree" && find . -type f -o -type l | LC_ALL=C sort)
if [ "$actual" = "$expected" ]; then
  pass "installed files"
else
  fail "installed files differ:"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

program=$tree/usr/bin/zivazedo-filemanager
check "program is executable" test -x "$program"
check "program is a stripped ELF executable" \
  bash -c "file -b '$program' | grep -q '^ELF.*, stripped'"
check "every library of the program is found" \
  bash -c "! ldd '$program' | grep -q 'not found'"
# The web engine module, opened by the program at its first page load from
# <program dir>/../lib/zivazedo-filemanager/.
module=$tree/usr/lib/zivazedo-filemanager/libzivazedo_webengine.so
check "web engine module is a stripped ELF shared object" \
  bash -c "file -b '$module' | grep -q '^ELF.*shared object.*, stripped'"
check "every library of the web engine module is found" \
  bash -c "! ldd '$module' | grep -q 'not found'"
check "web engine module has its entry points" \
  bash -c "nm -D --defined-only '$module' | grep -qw zivazedo_create_document_engine &&
           nm -D --defined-only '$module' | grep -qw zivazedo_document_engine_interface"
check "program itself links no web engine" \
  bash -c "! readelf -d '$program' | grep -qi webengine"
check "no path of the build or source tree and no run path in the program files" \
  "$root/tests/packaging/check-install-paths.sh" "$build" "$root" "$tree"
for size in 16 32 48 128; do
  icon=$tree/usr/share/icons/hicolor/${size}x${size}/apps/zivazedo-filemanager.png
  check "icon ${size}x${size}" bash -c "file -b '$icon' | grep -q '^PNG image data, $size x $size,'"
done

# Desktop entry: valid, and it starts the installed program with its icon.
desktop=$tree/usr/share/applications/zivazedo-filemanager.desktop
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop-file-validate" desktop-file-validate "$desktop"
check "desktop Name" test "$(entry Name)" = "Zivazedo-Filemanager"
check "desktop Comment is German" test "$(entry Comment)" = "Foto und PDF-Dokument in Ihr Zivazedo-Konto hochladen"
check "desktop Categories" test "$(entry Categories)" = "Network;FileTransfer;"
check "desktop Exec names the installed program" test -x "$tree/usr/bin/$(entry Exec | cut -d' ' -f1)"
check "desktop Icon is installed" test -f "$tree/usr/share/icons/hicolor/48x48/apps/$(entry Icon).png"

# AppStream metainfo: valid, and it points at the desktop entry and program.
metainfo=$tree/usr/share/metainfo/de.vozodevu.zivazedo_filemanager.metainfo.xml
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "metainfo launchable" grep -q '<launchable type="desktop-id">zivazedo-filemanager.desktop</launchable>' "$metainfo"
check "metainfo binary" grep -q '<binary>zivazedo-filemanager</binary>' "$metainfo"
check "metainfo release $version" grep -q "<release version=\"$version\"" "$metainfo"

# The unpacked program starts and keeps running until it is stopped: with
# no display it uses the offscreen platform, and it ends on SIGTERM.
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
set +e
timeout --kill-after=5 6 "$program" >"$work/run.log" 2>&1
status=$?
set -e
if [ $status -eq 124 ]; then
  pass "program starts and runs"
else
  fail "program ended by itself with status $status:"
  cat "$work/run.log" >&2
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
