#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for a bounded time. A crash fails the run; its input is kept for a regression fixture.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${DAON_FUZZ_SECONDS:-20}
fuzz_dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DDAON_FUZZ=ON -DDAON_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" >/dev/null
targets=$(find tests/fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
[[ -n $targets ]] || exit 0
# shellcheck disable=SC2086
cmake --build "$fuzz_dir" --target $targets

for target in $targets; do
  name=${target%_fuzz}
  corpus=tests/fuzz/corpus/$name
  work=$fuzz_dir/corpus/$name
  mkdir -p "$work" "$fuzz_dir/crashes"
  [[ -d $corpus ]] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  "$fuzz_dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 \
    -artifact_prefix="$fuzz_dir/crashes/${name}-" "$work" 2>"$fuzz_dir/$name.log" || {
    tail -40 "$fuzz_dir/$name.log"
    echo "fuzzer $name found a crash; inputs are in $fuzz_dir/crashes" >&2
    exit 1
  }
done
