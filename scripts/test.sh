#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once with warnings as errors, the whole
# suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the device and
# window tests (where the hidapi reader, the emulator's thread and the UI thread meet) under
# ThreadSanitizer. The fuzz targets' corpora are replayed by the ordinary tests; fuzzing itself
# is scripts/fuzz.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
xvfb_pid=""
tmpfs_dir=""
cleanup()
{
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$tmpfs_dir" ]] && { umount "$tmpfs_dir" 2>/dev/null; rmdir "$tmpfs_dir" 2>/dev/null; } || true
}
trap cleanup EXIT

# A fresh Debian machine often has /tmp on a tmpfs while the home folder is on the disk, and what
# works where both share one file system (renames, the trash) can fail there. The first run puts
# every test's temporary folder on a file system of its own to cover that layout; mounting needs
# root, so without it the run says so and uses the usual folder.
use_private_tmpdir()
{
  test_tmp="${TMPDIR:-/tmp}"
  if [[ $(id -u) -eq 0 ]]; then
    tmpfs_dir="$(mktemp -d /run/pavona-test-tmp.XXXXXX)"
    if mount -t tmpfs -o size=4g,mode=1777 pavona-test-tmp "$tmpfs_dir" 2>/dev/null; then
      test_tmp="$tmpfs_dir"
      return 0
    fi
    rmdir "$tmpfs_dir" 2>/dev/null || true
    tmpfs_dir=""
  fi
  echo "note: no tmpfs could be mounted for the temporary folder; the tests use $test_tmp" >&2
}

# Tests that need a real X server get one of their own; the rest run on Qt's offscreen platform.
start_xvfb() {
  local n
  for n in $(seq 90 120); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
      [[ -e "/tmp/.X11-unix/X$n" ]] && { export PAVONA_TEST_X_DISPLAY=":$n"; return 0; }
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "warning: no Xvfb display could be started; X11 tests will be skipped" >&2
}
start_xvfb

export QT_QPA_PLATFORM=offscreen
# Each test run gets private runtime, settings and cache folders (the panels it starts make their
# caption font's copy there, not in the user's cache).
export XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CACHE_HOME="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"

echo "== build (warnings are errors)"
"$root/scripts/build.sh" "$root/build-ci" -DPAVONA_WARNINGS_AS_ERRORS=ON -DPAVONA_SANITIZE=OFF
use_private_tmpdir
echo "== tests (temporary folder $test_tmp, home $HOME)"
TMPDIR="$test_tmp" ctest --test-dir "$root/build-ci" --output-on-failure --parallel "$jobs" --timeout 300

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
CMAKE_BUILD_TYPE=Debug "$root/scripts/build.sh" "$root/build-asan" -DPAVONA_WARNINGS_AS_ERRORS=ON -DPAVONA_SANITIZE=ON \
  -DPAVONA_BUILD_BENCH=OFF
echo "== tests under sanitizers"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 600

echo "== build (ThreadSanitizer: device and window tests)"
CMAKE_BUILD_TYPE=Debug PAVONA_BUILD_TARGETS="device_tests window_tests pavona_companion_modules" \
  "$root/scripts/build.sh" "$root/build-tsan" -DPAVONA_WARNINGS_AS_ERRORS=ON -DPAVONA_SANITIZE=thread \
  -DPAVONA_BUILD_BENCH=OFF
echo "== device and window tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 600 -L "device|integration"
