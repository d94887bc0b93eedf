#!/usr/bin/env bash
# Makes what the update tests serve, once per test run: two minisign keys ("release", "other"),
# and releases 0.1.3 and 0.1.4 of a test build made by scripts/release with the release key, in
# OUT/0.1.3 and OUT/0.1.4. Both versions share one build folder beside the test build, so the
# second is a small rebuild and ccache serves the first.
set -euo pipefail
source_dir=$1
out=$2
build=$3

rm -rf "$out"
mkdir -p "$out/keys"
for name in release other; do
  minisign -G -W -s "$out/keys/$name.key" -p "$out/keys/$name.pub" >/dev/null
done
for version in 0.1.3 0.1.4; do
  DAON_RELEASE_BUILD_DIR=$build DAON_RELEASE_CMAKE_ARGS="-DDAON_TEST_BUILD=ON" \
    "$source_dir/scripts/release" "$version" --key "$out/keys/release.key" \
    --out "$out/$version" --url "https://127.0.0.1/daongyeol"
done
