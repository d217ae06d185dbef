#!/usr/bin/env bash
# Builds the product page benchmark in a Release folder of its own and runs it on a
# private Xvfb display. Extra arguments go to the benchmark (--products 2000 --families 100 --runs 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j4 --target product_page_bench

# A display of our own, the size of a large laptop screen.
. "$root/scripts/private-display.sh"
start_private_display 200 240

cd "$build"
"$build/bench/product_page_bench" "$@"
