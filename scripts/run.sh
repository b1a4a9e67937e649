#!/usr/bin/env bash
# Installs what is missing, builds and runs the panel. Without the USB device attached it runs on
# the built-in device emulator. Extra arguments go to pavona.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null

args=("$@")
device_present=false
for d in /sys/bus/hid/devices/*; do
  case "${d##*/}" in
    *:0C45:2A7D.*) device_present=true ;;
  esac
done
if ! $device_present && [[ ! " ${args[*]-} " =~ " --simulate" && ! " ${args[*]-} " =~ " --backend" ]]; then
  echo "No device attached: running on the built-in emulator." >&2
  args+=(--simulate)
fi
exec "$root/build/bin/pavona" "${args[@]}"
