#!/bin/bash
# Runs as the guest's first process on the overlay root: brings up the kernel's file systems,
# the modules and udev, runs the cases of guest-cases.sh one by one, each writing its outcome
# and output into the run share (/vmrun/results), and powers the guest off.
set -u
results=/vmrun/results
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# shellcheck disable=SC1091
. /vmrun/env

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# A clean /run: the host's own (its udev control socket among others) would show through.
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
power_off() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
}
trap power_off EXIT

if [[ ! -d "$results" ]]; then
  echo "vm-run: the run share is gone" >/dev/console
  exit 1
fi
awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime >"$results/boot-ms"

modprobe -a uhid hid_generic usbhid dummy_hcd libcomposite usb_f_hid 2>"$results/modprobe.log" \
  || echo "vm-run: modprobe failed: $(cat "$results/modprobe.log")" >/dev/console
mount -t configfs configfs /sys/kernel/config
/usr/lib/systemd/systemd-udevd --daemon 2>"$results/udevd.log" || echo "vm-run: udevd did not start" >/dev/console
udevadm settle --timeout=10 2>/dev/null || true

# shellcheck source=tests/vm/guest-cases.sh
. "$PAVONA_SOURCE_DIR/tests/vm/guest-cases.sh"

wanted="${PAVONA_VM_CASES:-}"
[[ -n "$wanted" ]] || wanted="${vm_cases[*]}"
# A case left out of the order would never run.
for name in $(declare -F | sed -n 's/^declare -f case_//p'); do
  [[ " $wanted " == *" $name "* || -n "${PAVONA_VM_CASES:-}" ]] || wanted+=" $name"
done
for name in $wanted; do
  if ! declare -F "case_$name" >/dev/null; then
    echo "no such case" >"$results/$name.log"
    echo fail >"$results/$name.result"
    continue
  fi
  echo "vm-run: case $name" >/dev/console
  started=$(date +%s%N)
  (
    set -euo pipefail
    vm_case_setup
    trap vm_case_teardown EXIT
    "case_$name"
  ) >"$results/$name.log" 2>&1
  if [[ $? -eq 0 ]]; then echo pass; else echo fail; fi >"$results/$name.result"
  echo $((($(date +%s%N) - started) / 1000000)) >"$results/$name.ms"
done
touch "$results/done"
