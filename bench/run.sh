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
cmake --build "$build" --target device_bench panel_bench recorder_bench icon_bench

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
