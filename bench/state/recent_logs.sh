#!/usr/bin/env bash
# recent_logs on a never-trimmed activity log: a generated log of 1,000,000 lines (~300 MB) is
# read with `daongyeol-cli invoke recent_logs '{"limit":10}'`, against `tail -n 10` and against
# one plain read of the file (`cat FILE > /dev/null`), in the same run and from a warm page
# cache. Prints the best of several runs of each and the ratios; the target is within 1.5x of the
# plain read.
#
# usage: bench/state/recent_logs.sh [PATH-TO-daongyeol-cli]   (LINES=N and RUNS=N to change)
set -euo pipefail
cd "$(dirname "$0")/../.."

cli=${1:-build/src/cli/daongyeol-cli}
lines=${LINES:-1000000}
runs=${RUNS:-5}
[[ -x $cli ]] || { echo "build daongyeol-cli first (cmake --build build --target daongyeol-cli)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data
log=$XDG_DATA_HOME/com.daongyeol.desktop/activity.jsonl
mkdir -p "$(dirname "$log")"

echo "generating $lines log lines..."
awk -v n="$lines" 'BEGIN {
  for (i = 0; i < n; i++) {
    name = sprintf("휴가 사진 %07d.jpg", i)
    folder = "/home/user/사진/2024 여행"
    printf("{\"timestampMs\":%.0f,\"status\":\"success\",\"kind\":\"file\",\"originalPath\":\"%s/%s\",\"finalPath\":\"%s/%s\",\"originalName\":\"%s\",\"finalName\":\"%s\",\"collision\":false,\"reason\":null}\n",
           1700000000000 + i, folder, name, folder, name, name, name)
  }
}' > "$log"
size=$(stat -c %s "$log")
echo "log: $(wc -l < "$log") lines, $((size / 1000000)) MB"

# Best wall time of $runs runs, in milliseconds.
best_ms() {
  local best=
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    [[ -z $best || $ms -lt $best ]] && best=$ms
  done
  echo "$best"
}

cat "$log" > /dev/null  # warm the page cache
answer=$("$cli" invoke recent_logs '{"limit":10}')
count=$(grep -o '"timestampMs"' <<< "$answer" | wc -l)
[[ $count -eq 10 ]] || { echo "recent_logs answered $count entries" >&2; exit 1; }
grep -q "\"timestampMs\":$((1700000000000 + lines - 1))," <<< "$answer" ||
  { echo "recent_logs did not answer the newest line first" >&2; exit 1; }

cat_ms=$(best_ms cat "$log")
tail_ms=$(best_ms tail -n 10 "$log")
recent_ms=$(best_ms "$cli" invoke recent_logs '{"limit":10}')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf("%.2f", b == 0 ? a : a / b) }'; }
printf '%-44s %8s ms\n' "cat FILE > /dev/null" "$cat_ms"
printf '%-44s %8s ms\n' "tail -n 10 FILE" "$tail_ms"
printf '%-44s %8s ms\n' "daongyeol-cli invoke recent_logs limit 10" "$recent_ms"
echo "recent_logs / cat:  $(ratio "$recent_ms" "$cat_ms")x (target: at most 1.5x)"
echo "recent_logs / tail: $(ratio "$recent_ms" "$tail_ms")x"
