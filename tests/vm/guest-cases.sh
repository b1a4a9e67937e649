# Sourced by guest-run.sh.
case_setup() { :; }
case_teardown() { :; }
case_smoke() {
  ls -l /dev/uhid /dev/hidraw* 2>&1 || true
  ls /sys/class/udc
  pgrep -a udevd || ps
  ls /run/udev
  id; uname -r
  ls /work/i17-vm/build/bin | head -3
}
