#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the panel. Without the USB device attached
# it runs on the built-in device emulator. Extra arguments go to pavona.
# Builds only what the panel loads (the program, pavona-ctl, the companion modules, the web pages),
# no tests or benchmarks: scripts/test.sh builds those.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build"
say() { echo "run.sh: $*" >&2; }

say "checking the Debian packages Pavona needs"
"$root/scripts/install-deps.sh"

jobs="${PAVONA_BUILD_JOBS:-$(nproc)}"
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  say "configuring $build_dir"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  log="$(mktemp)"
  if ! cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  # Measured on 16 cores: about 40 s for the program alone (against 67 s with every test).
  say "building the program for the first time: about $((40 * 16 / jobs)) s with $jobs jobs on an idle machine"
else
  say "building what changed"
fi

# Ninja's "[n/N] ..." lines, condensed to one progress figure; everything else (warnings,
# errors) passes through as it comes.
progress() {
  local tty=false last=-1 shown=false line n total percent
  [[ -t 2 ]] && tty=true
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      n=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
      percent=$((n * 100 / total))
      if $tty; then
        printf '\rrun.sh: building %d/%d (%d%%)' "$n" "$total" "$percent" >&2
        shown=true
      elif ((percent / 25 != last)); then
        last=$((percent / 25))
        echo "run.sh: building $n/$total ($percent%)" >&2
      fi
    elif [[ $line != "ninja: no work to do." ]]; then
      $shown && printf '\n' >&2
      shown=false
      echo "$line" >&2
    fi
  done
  $shown && printf '\n' >&2
  return 0
}
set +e
cmake --build "$build_dir" --parallel "$jobs" --target pavona_program 2>&1 | progress
status=${PIPESTATUS[0]}
set -e
if ((status != 0)); then
  say "the build failed (see above)"
  exit "$status"
fi

args=("$@")
device_present=false
for d in /sys/bus/hid/devices/*; do
  case "${d##*/}" in
    *:0C45:2A7D.*) device_present=true ;;
  esac
done
if ! $device_present && [[ ! " ${args[*]-} " =~ " --simulate" && ! " ${args[*]-} " =~ " --backend" ]]; then
  say "no device attached: running on the built-in emulator"
  args+=(--simulate)
fi
say "starting $build_dir/bin/pavona ${args[*]-}"
exec "$build_dir/bin/pavona" "${args[@]}"
