#!/usr/bin/env bash
# Builds the catalogue benchmark in a Release folder of its own and runs it.
# Extra arguments go to the benchmark (--products 2000 --families 100 --runs 5).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target catalogue_bench

cd "$build"
exec "$build/bench/catalogue_bench" "$@"
