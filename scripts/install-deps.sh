#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Pavona needs.
# Idempotent and quiet when everything is already there; uses sudo only when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-translations-l10n qt6-webengine-dev
  libhidapi-dev libudev-dev libfontconfig-dev libharfbuzz-dev libpulse-dev libopencc-dev libopencc-data libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev
  libflac-dev
  # The user guide's pages are made from Markdown at build time.
  libcmark-dev
  xvfb xauth fontconfig fonts-wqy-microhei
  # The benchmarks watch windows map and draw as a second X client (MapNotify, DAMAGE).
  libxcb1-dev libxcb-damage0-dev
  # The window tests under real X input: a window manager and XTest input.
  openbox xdotool
  pulseaudio pulseaudio-utils
  # The window tests measure the dialog layout in this font (the template's own is not packaged).
  fonts-dejavu-core
  # Suspend and resume: the tests run a D-Bus daemon of their own (QtDBus comes with qt6-base-dev).
  dbus-daemon
  # Icons rendered from the SVG at build time; desktop entry, AppStream and package checks.
  librsvg2-bin desktop-file-utils appstream dpkg-dev lintian
  # The device path on a real kernel: a qemu guest (its kernel, udev, kmod and busybox are
  # fetched with apt-get download into the build folder by tests/vm/prepare-guest.sh).
  qemu-system-x86
)
# Optional extras, picked with PAVONA_EXTRA_PACKAGES (space separated).
if [[ -n "${PAVONA_EXTRA_PACKAGES:-}" ]]; then
  read -r -a extra <<<"${PAVONA_EXTRA_PACKAGES}"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
      echo "install-deps.sh: installing them needs root, and sudo is not installed. Either run as root:"
      echo "    su -c 'apt-get update && apt-get install --no-install-recommends ${missing[*]}'"
      echo "or install sudo (as root: apt-get install sudo; then adduser $(id -un) sudo and log in again)"
      echo "and run this script again."
    } >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
