#!/usr/bin/env bash
# Configures and builds one build folder (only the targets in $PAVONA_BUILD_TARGETS when set,
# space separated; with at most $PAVONA_BUILD_JOBS jobs when set).
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
elif [[ $# -gt 0 ]]; then
  cmake -S "$root" -B "$build_dir" "$@" >/dev/null
fi
targets=()
if [[ -n "${PAVONA_BUILD_TARGETS:-}" ]]; then
  read -r -a names <<<"${PAVONA_BUILD_TARGETS}"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" --parallel "${PAVONA_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
