#!/usr/bin/env bash
# Builds the Debian package from an existing build, unpacks it into a scratch root with dpkg -x
# and checks what lands where.
#   deb-test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb="$(bash "$src/packaging/build-deb.sh" "$work/out" "$build")" || { echo "build-deb.sh failed"; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[[ "$deb" == "$work/out/pavona_${version}_$(dpkg --print-architecture).deb" && -f "$deb" ]] ||
  fail "package named $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == pavona ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
depends="$(field Depends)"
# The libraries the program links, found by dpkg-shlibdeps, and what it needs without linking.
for dep in libc6 libqt6widgets6 libqt6dbus6 libhidapi-hidraw0 libpulse0 libudev1 libopencc1.1 libzip4 \
           qt6-qpa-plugins fonts-wqy-microhei; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep: $depends"
done
[[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" == /etc/xdg/autostart/org.pavona.Pavona.desktop ]] ||
  fail "the log-in entry is not a conffile"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q 'udevadm trigger' || fail "postinst does not trigger udev"

root="$work/root"
dpkg -x "$deb" "$root" || { echo "dpkg -x failed"; exit 1; }

expect_file() {  # PATH [MODE]
  [[ -f "$root/$1" && ! -L "$root/$1" ]] || { fail "missing $1"; return; }
  [[ -z "${2:-}" || "$(stat -c %a "$root/$1")" == "$2" ]] || fail "$1 has mode $(stat -c %a "$root/$1"), not $2"
}
expect_file usr/lib/pavona/pavona 755
# The default-audio request runs in its own short-lived program beside the launcher.
expect_file usr/lib/pavona/pavona-default-audio 755
# So does the making of the caption font's copy, the one program that links HarfBuzz's subsetter.
expect_file usr/lib/pavona/pavona-caption-font 755
expect_file usr/bin/pavona-ctl 755
expect_file usr/share/man/man1/pavona-ctl.1.gz 644
expect_file usr/share/bash-completion/completions/pavona-ctl 644
for m in QOZRecord QOZVote QOZNetSetMachine QOZAD; do expect_file "usr/lib/pavona/$m.so" 644; done
# The window and the parts loaded on first use, beside the launcher.
for m in libpavona-panel pavona-opencc pavona-unzip pavona-pulse pavona-sndfile; do expect_file "usr/lib/pavona/$m.so" 644; done
[[ -L "$root/usr/bin/pavona" && "$(readlink "$root/usr/bin/pavona")" == ../lib/pavona/pavona ]] ||
  fail "usr/bin/pavona is not the link to ../lib/pavona/pavona"
expect_file usr/lib/udev/rules.d/70-pavona.rules 644
cmp -s "$root/usr/lib/udev/rules.d/70-pavona.rules" "$src/packaging/70-pavona.rules" || fail "the rule differs"
expect_file usr/share/applications/org.pavona.Pavona.desktop 644
expect_file etc/xdg/autostart/org.pavona.Pavona.desktop 644
grep -qx 'Exec=pavona --hidden' "$root/etc/xdg/autostart/org.pavona.Pavona.desktop" || fail "log-in entry does not start hidden"
expect_file usr/share/metainfo/org.pavona.Pavona.metainfo.xml 644
expect_file usr/share/icons/hicolor/scalable/apps/org.pavona.Pavona.svg 644
for s in 16 22 24 32 48 64 128 256; do
  png="usr/share/icons/hicolor/${s}x${s}/apps/org.pavona.Pavona.png"
  expect_file "$png" 644
  # Width and height from the PNG header, big-endian at bytes 16 and 20.
  dims="$(od -An -tu1 -j16 -N8 "$root/$png" 2>/dev/null | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [[ "$dims" == "${s}x${s}" ]] || fail "$png is $dims"
done
expect_file usr/share/man/man1/pavona.1.gz 644
gzip -dc "$root/usr/share/man/man1/pavona.1.gz" | head -1 | grep -q '^\.TH PAVONA 1' || fail "man page"
expect_file usr/share/doc/pavona/copyright 644
expect_file usr/share/doc/pavona/changelog.gz 644
# Nothing outside the places a package may use, nothing a prefix or a build folder leaked.
stray="$(cd "$root" && find . -mindepth 1 -maxdepth 2 -type d | grep -vxE '\./(etc|usr)(/(xdg|bin|lib|share))?')"
[[ -z "$stray" ]] || fail "unexpected folders: $stray"
[[ ! -e "$root/usr/etc" && ! -e "$root/usr/local" ]] || fail "files under usr/etc or usr/local"
# Stripped: the package carries no debug sections.
if command -v readelf >/dev/null; then
  readelf -S "$root/usr/lib/pavona/pavona" | grep -q '\.debug_info' && fail "the program is not stripped"
fi
# The unpacked program runs from the scratch root and finds its own folder there.
out="$("$root/usr/bin/pavona" --version 2>&1)"
[[ "$out" == "pavona $version" ]] || fail "--version printed: $out"
"$root/usr/bin/pavona-ctl" --help >/dev/null 2>&1 || fail "pavona-ctl does not run"

# Debian's own checks: errors fail, warnings are shown.
if command -v lintian >/dev/null; then
  report="$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1)" || fail "lintian reports errors"
  grep -v 'running with root privileges' <<<"$report" || true
fi

[[ $failures -eq 0 ]] && echo "package layout as expected: $(basename "$deb")"
[[ $failures -eq 0 ]]
