#!/usr/bin/env bash
# The launcher answers --version, --help and --send itself, so it must not bring the window's
# libraries with it; the window library shows only its entry to whoever loads it.
#   launcher-libraries.sh PROGRAM WINDOW_LIBRARY
set -euo pipefail
program="$1"
window="$2"
command -v readelf >/dev/null || { echo "readelf is missing"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
grep -qx 'libQt6Core.so.6' <<<"$needed" || fail "the launcher does not link QtCore: $needed"
for lib in libQt6Gui libQt6Widgets libQt6Network libQt6DBus libhidapi libudev libpulse libzip libopencc libfontconfig; do
  if grep -q "^$lib" <<<"$needed"; then fail "the launcher links $lib: $needed"; fi
done

exported="$(nm -D --defined-only "$window" | awk '$2 ~ /^[TWDBRV]$/ {print $3}' |
            grep -vE '^(_edata|_end|__bss_start|_init|_fini)$' | grep -v 'qInitResources\|qCleanupResources' || true)"
[[ "$exported" == "pavona_window_main" ]] || fail "the window library exports more than its entry: $(head -5 <<<"$exported")"
echo "ok"
