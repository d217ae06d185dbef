#!/usr/bin/env bash
# Builds the catalogue benchmark in a Release folder of its own and runs it.
# Extra arguments go to the benchmark (--products 2000 --families 100 --runs 5).
#
#   bench/run-catalogue-bench.sh [--against REF] [--rounds N] [benchmark arguments]
#
# With --against, the benchmark of the commit REF (a branch, a tag, a hash) is
# built too, from a copy of that commit in build/catalogue-against, and the two
# take turns: REF, then this checkout, N rounds (3 by default), so that both
# see the same moments of a shared machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
jobs="${QUILLET_JOBS:-4}"
. "$root/bench/against.sh"
bench_options 3 "$@"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j "$jobs" --target catalogue_bench

if [ -z "$against" ]; then
    cd "$build"
    exec "$build/bench/catalogue_bench" "${args[@]}"
fi

build_against "$against" catalogue-against catalogue_bench

cd "$build"
take_turns "$build/bench/catalogue_bench" sed -n '3p'
