#!/usr/bin/env bash
# Runs one validator on files of the source tree; exits 77 (skipped) when the tool is missing.
#   validate.sh desktop FILE...   desktop-file-validate: errors and warnings both fail
#   validate.sh appstream FILE    appstreamcli validate --no-net --strict
#   validate.sh udev FILE         udevadm verify, where this udev has it
set -uo pipefail
kind=$1
shift
case "$kind" in
  desktop)
    command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is not installed"; exit 77; }
    out=$(desktop-file-validate "$@" 2>&1)
    rc=$?
    [[ -n "$out" ]] && echo "$out"
    [[ $rc -eq 0 && -z "$out" ]] ;;
  appstream)
    command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed"; exit 77; }
    appstreamcli validate --no-net --strict "$@" ;;
  udev)
    command -v udevadm >/dev/null || { echo "udevadm is not installed"; exit 77; }
    # "verify" came with systemd 253; Debian 12 has 252, whose rules the parser test covers.
    udevadm verify --help >/dev/null 2>&1 || { echo "this udevadm has no verify"; exit 77; }
    udevadm verify --resolve-names=never "$@" ;;
  *) echo "unknown kind $kind"; exit 2 ;;
esac
