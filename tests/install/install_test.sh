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
# The unattended run: a service and a timer per user, naming the installed program, handing over
# the secrets as credentials and letting "done, documents left out" (3) go on to the transfer.
unit="$prefix/lib/systemd/system/put-korvalis@.service"
for f in "$unit" "$prefix/lib/systemd/system/put-korvalis@.timer"; do
  [ -s "$f" ] || fail "${f#$prefix/} is missing"
done
if [ -s "$unit" ]; then
  grep -qx 'ExecStart=/usr/bin/put_KORVALIS-cli prepare --quiet' "$unit" || fail "the service does not run /usr/bin/put_KORVALIS-cli prepare"
  grep -qx 'ExecStart=/usr/bin/put_KORVALIS-cli transfer --quiet --time-limit=3600' "$unit" || fail "the service does not run the transfer"
  grep -qx 'SuccessExitStatus=3' "$unit" || fail "the service stops the transfer after documents left out"
  grep -q '^LoadCredential=ftp-password:' "$unit" || fail "the service takes no FTP password credential"
  if command -v systemd-analyze >/dev/null; then
    # Verified as an instance, with the program where this installation put it.
    mkdir -p "$work/units"
    sed "s|/usr/bin/|$prefix/bin/|; s|^User=%i|User=$(id -un)|" "$unit" >"$work/units/put-korvalis@$(id -un).service"
    cp "$prefix/lib/systemd/system/put-korvalis@.timer" "$work/units/put-korvalis@$(id -un).timer"
    out="$(cd "$work/units" && systemd-analyze verify --man=no "put-korvalis@$(id -un).service" "put-korvalis@$(id -un).timer" 2>&1)" \
      || fail "systemd-analyze verify: $out"
  fi
fi
# Every program answers --help and --version, the desktop program without any display.
for exe in put_KORVALIS put_KORVALIS-cli jetdb; do
  for opt in --help --version; do
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$exe" "$opt" 2>&1)"; rc=$?
    [ $rc -eq 0 ] && [ -n "$out" ] || fail "$exe $opt exited $rc: $out"
  done
  env -u DISPLAY "$prefix/bin/$exe" --version | grep -q "^$exe 1\." || fail "$exe --version does not say its version"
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
grep -qF "quella usata qui: $XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG" <<<"$help" \
  || fail "put_KORVALIS-cli --help does not name the per-user configuration: $help"
mkdir -p "$XDG_CONFIG_HOME/put_KORVALIS"
printf 'Ditta\r\nSiracusa\r\n%s\r\n%s\r\n127.0.0.1:9\r\n/\r\ntavi\r\nx\r\n' "$work/K.mdb" "$work/Export/" \
  >"$XDG_CONFIG_HOME/put_KORVALIS/put_KORVALIS.CFG"
printf x >"$work/Export/A.pdf"; printf x >"$work/Export/A.xml"
err="$("$prefix/bin/put_KORVALIS-cli" transfer 2>&1 >/dev/null)"
grep -q "terminato con lo stato" <<<"$err" || fail "the installed transfer did not run coreftp: $err"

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
