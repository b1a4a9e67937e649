#!/usr/bin/env bash
# Boots the test guest once and turns the results of its cases into this program's result: every
# case with its outcome, and the output of each case that failed.
#   run-vm.sh SOURCE_DIR BUILD_DIR [CASE...]
# The guest sees the host's root read-only (so the build folder's programs run in it as they are),
# a real kernel with hidraw, uhid, udev and a USB HID gadget on dummy_hcd. Exits 0 when every case
# passed, 1 when one failed or the guest did not finish, 77 (with the reason) when the guest cannot
# run here.
set -euo pipefail
src="$(cd "${1:?usage: run-vm.sh SOURCE_DIR BUILD_DIR [CASE...]}" && pwd)"
build="$(cd "${2:?usage: run-vm.sh SOURCE_DIR BUILD_DIR [CASE...]}" && pwd)"
shift 2
cases=("$@")

skip() { echo "SKIP: $*"; exit 77; }

qemu="$(command -v qemu-system-x86_64 || true)"
[[ -n "$qemu" ]] || skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh installs qemu-system-x86)"
[[ "$(uname -m)" == x86_64 ]] || skip "the guest kernel is amd64 and this machine is $(uname -m)"
for tool in apt-get dpkg-deb xz; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[[ -x "$build/bin/pavona" && -x "$build/bin/pavona-ctl" ]] || skip "pavona and pavona-ctl are not built in $build/bin"
[[ -x "$build/bin/pavona-vm-device" ]] || skip "pavona-vm-device is not built in $build/bin"

# qemu reads the shares' folders out of comma-separated option lists: a comma in a folder name
# would be taken as another option.
[[ "$build" != *,* ]] || { echo "the build folder's path holds a comma, which qemu's -fsdev cannot take: $build"; exit 1; }
cache="$build/vm-cache"
rc=0
"$src/tests/vm/prepare-guest.sh" "$cache" || rc=$?
[[ $rc -eq 77 ]] && exit 77
[[ $rc -eq 0 ]] || { echo "preparing the guest failed ($rc)"; exit 1; }

# kvm_pvm (a paravirtualised KVM inside another VM) cannot run a stock kernel: it hangs early in
# the boot or stops with an emulation failure. Elsewhere KVM when it can be opened, else TCG.
accel=(-accel tcg,thread=multi -cpu max)
accel_name=tcg
if [[ ! -d /sys/module/kvm_pvm ]] && [[ -r /dev/kvm && -w /dev/kvm ]] && (exec 3<>/dev/kvm) 2>/dev/null; then
  accel=(-accel kvm -cpu host)
  accel_name=kvm
fi

run="$build/vm-run"
rm -rf "$run"
mkdir -p "$run/results"
echo "$src/tests/vm/guest-run.sh" >"$run/runner"
{
  printf 'PAVONA_SOURCE_DIR=%q\n' "$src"
  printf 'PAVONA_BUILD_DIR=%q\n' "$build"
  printf 'PAVONA_VM_CASES=%q\n' "${cases[*]}"
} >"$run/env"

timeout_s="${PAVONA_VM_TIMEOUT:-200}"
start=$(date +%s%N)
set +e
timeout --kill-after=5 "$timeout_s" "$qemu" -M pc "${accel[@]}" -smp 4 -m 1536 \
  -display none -monitor none -nic none -serial "file:$run/console.log" -no-reboot \
  -kernel "$cache/vmlinux" -initrd "$cache/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 loglevel=${PAVONA_VM_LOGLEVEL:-4} mitigations=off" \
  -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  -fsdev "local,id=guestroot,path=$cache/root,security_model=none,readonly=on,multidevs=remap" \
  -device virtio-9p-pci,fsdev=guestroot,mount_tag=guestroot \
  -fsdev "local,id=run,path=$run,security_model=none" \
  -device virtio-9p-pci,fsdev=run,mount_tag=run \
  </dev/null >"$run/qemu.log" 2>&1
qemu_rc=$?
set -e
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
echo "guest ($accel_name) ran ${elapsed_ms} ms, qemu status $qemu_rc"
[[ -f "$run/results/boot-ms" ]] && echo "first command in the guest after $(cat "$run/results/boot-ms") ms of guest uptime"

show_tail() { echo "---- $1 (last lines)"; tail -n 40 "$1" 2>/dev/null || true; }
if [[ -f "$run/init-failed" ]]; then
  echo "the guest could not build its root: $(cat "$run/init-failed")"
  show_tail "$run/console.log"
  exit 1
fi

failed=0
passed=0
while read -r result; do
  [[ -n "$result" ]] || continue
  name="$(basename "$result" .result)"
  outcome="$(cat "$result")"
  case "$outcome" in
    pass) echo "PASS $name ($(cat "$run/results/$name.ms" 2>/dev/null) ms)"; passed=$((passed + 1)) ;;
    *)
      echo "FAIL $name ($(cat "$run/results/$name.ms" 2>/dev/null) ms)"
      failed=$((failed + 1))
      echo "---- output of $name"
      cat "$run/results/$name.log" 2>/dev/null || true
      echo "----"
      ;;
  esac
done < <(ls "$run/results"/*.result 2>/dev/null | sort)

if [[ ! -f "$run/results/done" ]]; then
  echo "the guest did not finish its cases (time-out ${timeout_s} s, or it stopped)"
  show_tail "$run/console.log"
  exit 1
fi
if [[ $passed -eq 0 && $failed -eq 0 ]]; then
  echo "the guest ran no case"
  exit 1
fi
if [[ $failed -gt 0 ]]; then
  for f in modprobe udevd; do
    [[ -s "$run/results/$f.log" ]] && { echo "---- the guest's $f said"; cat "$run/results/$f.log"; }
  done
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
