#!/usr/bin/env bash
# Builds the engine's tests with clang and ThreadSanitizer and runs those whose runs share work
# between threads: a data race there fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

tsan_dir=build-tsan
CC=clang CXX=clang++ cmake -S . -B "$tsan_dir" -G Ninja -DDAON_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$tsan_dir" --target engine_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan_dir/tests/engine/engine_tests" \
  --gtest_filter='*Workers*:BatchWait*:InUse*' --gtest_brief=1
