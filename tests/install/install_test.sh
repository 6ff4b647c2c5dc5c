#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs into a temporary prefix and checks what an installed
# put_KORVALIS needs. Exit 0 when all is well, 77 when the build is incomplete, 1 otherwise.
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for exe in put_KORVALIS put_KORVALIS-cli jetdb coreftp; do
  [ -x "$build/$exe" ] || { echo "SKIP: $exe is not built"; exit 77; }
done

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; exit 1; }

id=it.korvalis.put_KORVALIS
for f in bin/put_KORVALIS bin/put_KORVALIS-cli bin/jetdb libexec/put_KORVALIS/coreftp; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as an executable"
done
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/man/man1/put_KORVALIS-cli.1.gz share/man/man1/jetdb.1.gz share/man/man1/put_KORVALIS.1.gz \
         share/put_KORVALIS/Loading.gif share/put_KORVALIS/translations/qtbase_it.qm; do
  [ -s "$prefix/$f" ] || fail "$f is missing"
done
# Nothing but programs in bin (the wait animation lives in the data folder).
extra="$(find "$prefix/bin" -type f ! -name put_KORVALIS ! -name put_KORVALIS-cli ! -name jetdb)"
[ -z "$extra" ] || fail "unexpected files in bin: $extra"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
else
  echo "note: desktop-file-validate absent (package desktop-file-utils): not checked"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
else
  echo "note: appstreamcli absent (package appstream): not checked"
fi
if command -v man >/dev/null; then
  for page in jetdb put_KORVALIS-cli; do
    out="$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$out" ] || fail "man $page: $out"
  done
fi

# Installed, the program keeps its configuration in the user's folder, and the transfer finds
# coreftp in its private folder (a refused connection, not a missing program).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/cfg" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$work/Export"
help="$("$prefix/bin/put_KORVALIS-cli" --help 2>/dev/null)"
grep -qF "the one used here: $XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG" <<<"$help" \
  || fail "put_KORVALIS-cli --help does not name the per-user configuration: $help"
mkdir -p "$XDG_CONFIG_HOME/put_KORVALIS"
printf 'Ditta\r\nSiracusa\r\n%s\r\n%s\r\n127.0.0.1:9\r\n/\r\ntavi\r\nx\r\n' "$work/K.mdb" "$work/Export/" \
  >"$XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG"
printf x >"$work/Export/A.pdf"; printf x >"$work/Export/A.xml"
err="$("$prefix/bin/put_KORVALIS-cli" transfer 2>&1 >/dev/null)"
grep -q "ended with status" <<<"$err" || fail "the installed transfer did not run coreftp: $err"

if command -v lintian >/dev/null && command -v dpkg-shlibdeps >/dev/null && command -v cpack >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  deb="$(ls "$work"/deb/*.deb 2>/dev/null | head -1)"
  if [ -n "$deb" ]; then
    dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || fail "the package's dependencies were not computed"
    lintian --fail-on error,warning "$deb" 2>&1 | grep -v "root privileges" || true
    lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
  fi
else
  echo "note: lintian, dpkg-shlibdeps or cpack absent: the package is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install layout ok"
