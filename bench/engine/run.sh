#!/usr/bin/env bash
# Engine benchmark: scanning and renaming a synthetic tree of ~100,000 entries (30% decomposed
# Hangul names), measured against find and convmv in the same run.
#   bench/engine/run.sh [ENTRIES]        (DAON_BUILD_DIR picks the build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."

entries=${1:-100000}
build_dir=${DAON_BUILD_DIR:-build}
cli=$build_dir/src/cli/daongyeol-cli
rounds=3

command -v convmv >/dev/null || { echo "convmv is missing (scripts/install-deps)"; exit 1; }
cmake --build "$build_dir" --target daongyeol-cli >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/daon-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

echo "building the tree in $work ..."
python3 bench/engine/make_tree.py "$tree" "$entries"

# The best of a few rounds (the tree stays in the page cache), in seconds.
best_of() {
  local best="" start end took
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    took=$(((end - start) / 1000))
    if [[ -z $best || $took -lt $best ]]; then best=$took; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}

once() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== scan (best of $rounds)"
scan_args="{\"path\":\"$tree\"}"
targets=$("$cli" invoke scan_folder "$scan_args" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
t_find=$(best_of find "$tree" -printf '')
t_scan=$(best_of "$cli" invoke scan_folder "$scan_args")
t_convmv=$(best_of convmv -r --nfc -f utf8 -t utf8 "$tree")
echo "planned targets:                      $targets"
echo "find -printf ''                        ${t_find} s"
echo "daongyeol-cli invoke scan_folder       ${t_scan} s   ($(ratio "$t_scan" "$t_find")x find; target <= 1.5x)"
echo "convmv -r --nfc (dry run)              ${t_convmv} s   (scan is $(ratio "$t_convmv" "$t_scan")x faster)"

echo
echo "== rename of a fresh copy each"
cp -a "$tree" "$work/ours"
cp -a "$tree" "$work/convmv"
sync
t_ours=$(once "$cli" normalize "$work/ours" --wait-ms 0 --json)
t_peer=$(once convmv -r --nfc -f utf8 -t utf8 --notest "$work/convmv")
net_ours=$(awk -v t="$t_ours" 'BEGIN { printf "%.3f", t - 0.25 }')
left_ours=$("$cli" invoke scan_folder "{\"path\":\"$work/ours\"}" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
left_peer=$("$cli" invoke scan_folder "{\"path\":\"$work/convmv\"}" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
echo "daongyeol-cli normalize --wait-ms 0    ${t_ours} s   (${net_ours} s after the one 250 ms wait; $left_ours names left)"
echo "convmv -r --nfc --notest               ${t_peer} s   ($left_peer names left)"
echo "rename speed-up: $(ratio "$t_peer" "$t_ours")x in total, $(ratio "$t_peer" "$net_ours")x after the wait (target >= 10x)"
