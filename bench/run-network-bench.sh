#!/usr/bin/env bash
# Builds the network benchmarks in a Release folder of their own and runs
# them: the pictures of a catalogue requested in one burst, then the cost of
# a backend request. Extra arguments go to the pictures benchmark
# (--pictures 2000 --slow 1 --delay 3000 --runs 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j4 --target images_bench rest_bench

cd "$build"
"$build/bench/images_bench" "$@"
echo
"$build/bench/rest_bench"
