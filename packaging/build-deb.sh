#!/usr/bin/env bash
# Builds the Debian package OUTDIR/pavona_<version>_<arch>.deb.
#   packaging/build-deb.sh OUTDIR [BUILD_DIR]
# Without BUILD_DIR it configures and builds a release build of its own (build-deb/, no tests,
# Debian's hardening flags); with one, that build is packaged as it is (it must be built already).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 OUTDIR [BUILD_DIR]" >&2; exit 2; }
out="$(realpath -m "$1")"
build="$(realpath -m "${2:-$root/build-deb}")"

if [[ $# -lt 2 ]]; then
  # Debian's flags, with every hardening feature (bindnow too).
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  [[ -f "$build/CMakeCache.txt" ]] ||
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DPAVONA_BUILD_TESTS=OFF -DPAVONA_BUILD_BENCH=OFF \
      "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
      "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
      "-DCMAKE_MODULE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
  cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
fi
[[ -x "$build/bin/pavona" ]] || { echo "$build has no built program" >&2; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
[[ -n "$version" ]] || { echo "no project version in $build" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/root"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
# As Debian's own packages are stripped: no compiler notes either.
strip --remove-section=.comment --remove-section=.note "$stage/usr/lib/pavona/pavona" \
  "$stage/usr/lib/pavona/pavona-default-audio" "$stage/usr/lib/pavona/pavona-caption-font" "$stage/usr/bin/pavona-ctl"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage"/usr/lib/pavona/*.so

# What Debian asks of every package beside the program: its copyright, a changelog, manual pages
# compressed with a reproducible header.
doc="$stage/usr/share/doc/pavona"
install -d -m 0755 "$doc"
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
date_r="$(LC_ALL=C date -R -d "@${SOURCE_DATE_EPOCH:-$(stat -c %Y "$root/CMakeLists.txt")}")"
printf 'pavona (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Pavona developers <pavona@example.org>  %s\n' \
  "$version" "$version" "$date_r" | gzip -9n >"$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# The files' modes do not depend on the umask of whoever builds.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/lib/pavona/pavona" "$stage/usr/lib/pavona/pavona-default-audio" \
  "$stage/usr/lib/pavona/pavona-caption-font" "$stage/usr/bin/pavona-ctl"

# The real library dependencies, read from the binaries by dpkg-shlibdeps.
mkdir -p "$work/debian"
printf 'Source: pavona\n\nPackage: pavona\nArchitecture: any\n' >"$work/debian/control"
binaries=("$stage/usr/lib/pavona/pavona" "$stage/usr/lib/pavona/pavona-default-audio"
          "$stage/usr/lib/pavona/pavona-caption-font" "$stage"/usr/lib/pavona/*.so)
shlibs="$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')"
[[ -n "$shlibs" ]] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Not linked, but needed at run time: the X11 and Wayland platform plug-ins and the CJK font
# the window texts are laid out in.
depends="$shlibs, qt6-qpa-plugins, fonts-wqy-microhei"

install -d -m 0755 "$stage/DEBIAN"
install -m 0755 "$root/packaging/debian/postinst" "$root/packaging/debian/postrm" "$stage/DEBIAN/"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
   xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
# Files under /etc are the administrator's: an upgrade keeps their changes.
(cd "$stage" && find etc -type f -printf '/%p\n' | LC_ALL=C sort) >"$stage/DEBIAN/conffiles"
chmod 0644 "$stage/DEBIAN/conffiles"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: pavona
Version: $version
Architecture: $arch
Maintainer: Pavona developers <pavona@example.org>
Installed-Size: $size
Depends: $depends
Recommends: qt6-translations-l10n
Section: sound
Priority: optional
Description: control panel of the Pavona USB audio interface
 Sets the mixer, effects, ducking and work mode of the Pavona USB audio
 interface, keeps four presets, follows the device's own knobs and keys, and
 makes the device the default sound device whenever it is plugged in.
 .
 Includes the udev rule that gives the user at the seat access to the
 device, a menu entry and a log-in start that keeps the device in step from
 the notification area.
CONTROL

mkdir -p "$out"
deb="$out/pavona_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
