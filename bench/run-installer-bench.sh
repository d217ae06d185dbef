#!/usr/bin/env bash
# Builds the installer benchmark in a Release folder of its own and runs it.
# Extra arguments go to the benchmark (--sizes 64,256 --runs 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target installer_bench

cd "$build"
exec "$build/bench/installer_bench" "$@"
