#!/usr/bin/env bash
# Builds the list benchmark in a Release folder of its own and runs it on a
# private Xvfb display. Extra arguments go to the benchmark (--runs 3).
#
#   bench/run-list-bench.sh [--against REF] [--rounds N] [benchmark arguments]
#
# With --against, the commit REF is built too (in build/list-against), with
# this checkout's ListBench.cpp so that both measure the same, and the two
# take turns: REF, then this checkout, N rounds (1 by default), so that both
# see the same moments of a shared machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
. "$root/bench/against.sh"
bench_options 1 "$@"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j4 --target list_bench

if [ -n "$against" ]; then
    build_against "$against" list-against list_bench bench/ListBench.cpp
fi

# A display of our own, the size of a large laptop screen.
. "$root/scripts/private-display.sh"
start_private_display 200 240

if [ -z "$against" ]; then
    "$build/bench/list_bench" "${args[@]}"
    exit
fi

take_turns "$build/bench/list_bench"
