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
# The real run adds to the activity log: keep it away from the user's own.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

echo "building the tree in $work ..."
python3 bench/engine/make_tree.py "$tree" "$entries"

# Wall-clock seconds of one run; its processor time (user + system) goes to $work/cpu.
once() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  read -r wall user system <"$work/time"
  awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }' >"$work/cpu"
  echo "$wall"
}

# The best of a few rounds (the tree stays in the page cache); its processor time in $work/cpu.
best_of() {
  local best="" best_cpu took
  for ((round = 0; round < rounds; round++)); do
    took=$(once "$@")
    if [[ -z $best ]] || awk -v a="$took" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$took
      best_cpu=$(cat "$work/cpu")
    fi
  done
  echo "$best_cpu" >"$work/cpu"
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
pairs=11
echo "== scan (median of $pairs alternating pairs with find)"
scan_args="{\"path\":\"$tree\"}"
targets=$("$cli" invoke scan_folder "$scan_args" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
read -r t_find t_scan c_find c_scan r_scan < <(python3 bench/engine/pairs.py "$pairs" -- find "$tree" -printf '' -- "$cli" invoke scan_folder "$scan_args")
t_convmv=$(best_of convmv -r --nfc -f utf8 -t utf8 "$tree"); c_convmv=$(cat "$work/cpu")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); planned targets: $targets"
echo "                                       wall       processor"
echo "find -printf ''                        ${t_find} s    ${c_find} s"
echo "daongyeol-cli invoke scan_folder       ${t_scan} s    ${c_scan} s   (${r_scan}x find wall, median of pairs; target <= 1.2x)"
echo "convmv -r --nfc (dry run)              ${t_convmv} s    ${c_convmv} s   (scan is $(ratio "$t_convmv" "$t_scan")x faster)"

echo
echo "== rename of a fresh copy each (median of $rounds alternating pairs)"
ours_times=() peer_times=() ratios=()
for ((round = 0; round < rounds; round++)); do
  rm -rf "$work/ours" "$work/convmv"
  cp -a "$tree" "$work/ours"
  cp -a "$tree" "$work/convmv"
  sync
  ours_times+=("$(once "$cli" normalize "$work/ours" --wait-ms 0 --json)"); c_ours=$(cat "$work/cpu")
  peer_times+=("$(once convmv -r --nfc -f utf8 -t utf8 --notest "$work/convmv")"); c_peer=$(cat "$work/cpu")
  ratios+=("$(ratio "${peer_times[-1]}" "${ours_times[-1]}")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
t_ours=$(median "${ours_times[@]}")
t_peer=$(median "${peer_times[@]}")
left_ours=$("$cli" invoke scan_folder "{\"path\":\"$work/ours\"}" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
left_peer=$("$cli" invoke scan_folder "{\"path\":\"$work/convmv\"}" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "daongyeol-cli normalize --wait-ms 0    ${t_ours} s    ${c_ours} s   ($left_ours names left; runs ${ours_times[*]})"
echo "convmv -r --nfc --notest               ${t_peer} s    ${c_peer} s   ($left_peer names left; runs ${peer_times[*]})"
echo "rename speed-up: $(median "${ratios[@]}")x, median of pairs (target >= 10x, with the in-use check on)"
# Every file's two samples lie the poll interval apart, however fast the rest goes: a fixed part of
# our time that convmv, which checks for no writer, does not spend.
beyond=$(awk -v t="$t_ours" 'BEGIN { printf "%.2f", t - 0.25 }')
echo "  beyond the fixed 0.25 s between samples: ${beyond} s, $(ratio "$t_peer" "$beyond")x"

# The files of a large run are renamed on several threads: the same pair again on two cores, as
# a small machine (or CI) has them.
if command -v taskset >/dev/null && (($(nproc) >= 2)); then
  rm -rf "$work/ours" "$work/convmv"
  cp -a "$tree" "$work/ours"
  cp -a "$tree" "$work/convmv"
  sync
  t_ours2=$(once taskset -c 0,1 "$cli" normalize "$work/ours" --wait-ms 0 --json)
  t_peer2=$(once taskset -c 0,1 convmv -r --nfc -f utf8 -t utf8 --notest "$work/convmv")
  echo "on two cores (taskset -c 0,1): ours ${t_ours2} s, convmv ${t_peer2} s, $(ratio "$t_peer2" "$t_ours2")x"
fi
