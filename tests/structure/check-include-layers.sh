#!/usr/bin/env bash
# Every #include "folder/..." in src/ points to the same folder or one below it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
declare -A rank=([core]=0 [settings]=1 [runtime]=2 [device]=3 [panel]=4 [companions]=5 [update]=5 [ctl]=6 [text]=7
                 [window]=8 [control]=9 [app]=10)
bad=0
while IFS= read -r hit; do
  file=${hit%%:*}; rest=${hit#*:}
  from=${file#"$root/src/"}; from=${from%%/*}
  to=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$rest")
  [[ -z ${rank[$from]+x} || -z ${rank[$to]+x} ]] && continue
  if (( rank[$to] > rank[$from] )); then echo "${file#"$root/"}: $from includes $to/"; bad=1; fi
done < <(grep -rHE '^#include "[a-z]+/' "$root/src")
exit $bad
