#!/usr/bin/env bash
# Builds the product page benchmark in a Release folder of its own and runs it on a
# private Xvfb display. Extra arguments go to the benchmark (--products 2000 --families 100 --runs 3).
#
#   bench/run-product-page-bench.sh [--against REF] [--rounds N] [benchmark arguments]
#
# With --against, the benchmark of the commit REF is built too (in
# build/product-page-against, from this checkout's benchmark source, so that
# both measure the same way) and the two take turns: REF, then this
# checkout, N rounds (1 by default), so that both see the same moments of a
# shared machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
. "$root/bench/against.sh"
bench_options 1 "$@"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j4 --target product_page_bench

if [ -n "$against" ]; then
    build_against "$against" product-page-against product_page_bench bench/ProductPageBench.cpp bench/BenchCatalogue.h
fi

# A display of our own, the size of a large laptop screen.
. "$root/scripts/private-display.sh"
start_private_display 200 240

cd "$build"

if [ -z "$against" ]; then
    "$build/bench/product_page_bench" "${args[@]}"
    exit
fi

take_turns "$build/bench/product_page_bench"
