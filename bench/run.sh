#!/usr/bin/env bash
# Builds the benchmarks in a release configuration of their own and runs them all; at the end,
# every goal with its measured value and verdict, gathered from the lines the benchmarks print
# after "GOAL".
#   bench/run.sh [--quick]     --quick: fewer runs and shorter phases (figures less steady)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PAVONA_BENCH_BUILD_DIR:-$root/build-bench}
quick=0
[[ "${1:-}" == "--quick" ]] && quick=1

configure=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPAVONA_BUILD_TESTS=OFF -DPAVONA_BUILD_BENCH=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
  configure+=(-G Ninja)
fi
"${configure[@]}" >/dev/null
cmake --build "$build" --parallel "${PAVONA_BUILD_JOBS:-$(nproc)}" --target device_bench panel_bench recorder_bench \
  icon_bench ctl_bench startup_bench idle_bench floor_dialog raw_status_client
bin=$build/bin

# A private X server; it picks a free display itself and says which.
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
echo "private X server $display; $(nproc) CPUs; $(date -u +%FT%TZ)"

# The panels' cache of their own: the copies of the caption font they make stay out of the user's.
export XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CACHE_HOME"

log=$work/log
section() { echo; echo "== $*" | tee -a "$log"; }
run() {
  if ! "$@" 2>&1 | tee -a "$log"; then
    echo "GOAL ${2##*/} ${3:-}: the benchmark did not finish  NOT met" | tee -a "$log"
  fi
}

# One start strays from the median by 3-4 ms either way here, and now and then by 20 ms (quartiles
# 6-7 ms apart), as much as the start-up goal leaves over the floor: the full run takes 31 starts a
# kind. They end a second in; 3 more a kind live 5 s for the process tree's memory.
if [[ $quick == 1 ]]; then runs=3 tree_runs=1 ctl_runs=50 seconds=4; else runs=31 tree_runs=3 ctl_runs=200 seconds=10; fi

section "Start-up against the floor (goal 1)"
run env DISPLAY="$display" "$bin/startup_bench" "$bin/floor_dialog" "$bin/pavona" "$runs" "$tree_runs"

section "pavona --send against pavona-ctl and a raw client (goal 2)"
run "$bin/ctl_bench" "$bin" "$ctl_runs"

section "The control socket and the window while the panel works with the device (goal 3)"
run env DISPLAY="$display" "$bin/panel_bench" busy "$bin/pavona"

section "Flood of device reports (goal 4)"
run env -u DISPLAY "$bin/panel_bench" flood "$bin/pavona"

section "Idle wakeups (goal 5)"
run env DISPLAY="$display" "$bin/idle_bench" "$bin/pavona" "$seconds"

section "The recorder window's cost (goal 6)"
run env DISPLAY="$display" "$bin/recorder_bench" "$seconds"

section "Benchmarks that say what they measure (goal 7)"
run "$bin/device_bench" --benchmark_counters_tabular=true
run env DISPLAY="$display" "$bin/panel_bench" knob

echo
echo "Window icon at start-up (fresh process each, offscreen):"
for kind in svg png svg png svg png; do QT_QPA_PLATFORM=offscreen "$bin/icon_bench" "$kind"; done

echo
echo "================ goals ================"
grep -h '^GOAL' "$log" | sed 's/^GOAL //'
