#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for SECONDS (default 60), one
# after another, starting from its seed corpus in tests/fuzz/corpus. Not part of the test run,
# which replays the corpora through the same fuzz bodies. The zip entry target unpacks into a
# scratch folder under TMPDIR. New inputs go to build-fuzz/corpus/,
# never into the repository; a crash leaves its input in build-fuzz/ and ends with status 1.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
PAVONA_EXTRA_PACKAGES="clang libclang-rt-14-dev ${PAVONA_EXTRA_PACKAGES:-}" "$root/scripts/install-deps.sh"

build="$root/build-fuzz"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# The whole build is instrumented for coverage, so the fuzzer sees into the libraries too.
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DPAVONA_BUILD_FUZZ=ON -DPAVONA_SANITIZE=ON -DPAVONA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target pavona_fuzz_targets --parallel "${PAVONA_BUILD_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in ini:ini report:report hex:hex control:control state:state zipentry:zipentry request:request; do
  name="${target%%:*}_fuzz"
  corpus="${target##*:}"
  mkdir -p "$build/corpus/$corpus"
  echo "== $name for ${seconds}s"
  (cd "$build" && "$build/bin/$name" -max_total_time="$seconds" -print_final_stats=1 \
      "$build/corpus/$corpus" "$root/tests/fuzz/corpus/$corpus") || status=1
done
exit "$status"
