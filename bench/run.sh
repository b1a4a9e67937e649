#!/usr/bin/env bash
# Builds the benchmarks in a release configuration of their own and runs them.
# Extra arguments go to the benchmark, e.g. --benchmark_filter=Commit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PAVONA_BENCH_BUILD_DIR:-$root/build-bench}

configure=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPAVONA_BUILD_TESTS=OFF -DPAVONA_BUILD_BENCH=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
  configure+=(-G Ninja)
fi
"${configure[@]}" >/dev/null
cmake --build "$build" --target device_bench panel_bench recorder_bench icon_bench ctl_bench

echo
echo "Overhead = time from the call to its return minus the pauses the transport must make"
echo "(10 ms before the exchange, 10 ms per poll sleep). Goal: median overhead under 1000 us."
"$build/bin/device_bench" --benchmark_counters_tabular=true "$@"

echo
"$build/bin/panel_bench" knob
echo
"$build/bin/panel_bench" flood "$build/bin/pavona"
echo
"$build/bin/recorder_bench"

echo
echo "Window icon at start-up (fresh process each, offscreen):"
for kind in svg png svg png svg png; do QT_QPA_PLATFORM=offscreen "$build/bin/icon_bench" "$kind"; done

echo
"$build/bin/ctl_bench" "$build/bin"
# hyperfine, where installed, gives the same comparison with its own statistics.
if command -v hyperfine >/dev/null; then
  runtime=$(mktemp -d) settings=$(mktemp -d)
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR=$runtime PAVONA_CONFIG_DIR=$settings QT_QPA_PLATFORM=offscreen
  "$build/bin/pavona" --simulate --hidden &
  panel=$!
  for _ in $(seq 1 100); do "$build/bin/pavona-ctl" status >/dev/null 2>&1 && break; sleep 0.05; done
  hyperfine --warmup 5 -N "$build/bin/pavona-ctl status" "$build/bin/pavona --send status"
  "$build/bin/pavona-ctl" exit >/dev/null || kill "$panel"
  wait "$panel" || true
fi
