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
against=""
rounds=3
args=()

while [ $# -gt 0 ]; do
    case "$1" in
        --against) against="$2"; shift 2 ;;
        --rounds)  rounds="$2"; shift 2 ;;
        *)         args+=("$1"); shift ;;
    esac
done

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j "$jobs" --target catalogue_bench

if [ -z "$against" ]; then
    cd "$build"
    exec "$build/bench/catalogue_bench" "${args[@]}"
fi

other="$root/build/catalogue-against"
hash="$(git -C "$root" rev-parse --verify "$against^{commit}")"
if [ "$(cat "$other/commit" 2>/dev/null)" != "$hash" ]; then
    rm -rf "$other/src"
    mkdir -p "$other/src"
    git -C "$root" archive "$hash" | tar -x -C "$other/src"
    echo "$hash" > "$other/commit"
fi
cmake -S "$other/src" -B "$other/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$other/build" -j "$jobs" --target catalogue_bench

cd "$build"
for round in $(seq 1 "$rounds"); do
    for side in against this; do
        if [ "$side" = against ]; then program="$other/build/bench/catalogue_bench"; name="$against (${hash:0:9})"
        else program="$build/bench/catalogue_bench"; name="this checkout"; fi
        echo "== round $round: $name, load average $(cut -d' ' -f1-3 /proc/loadavg)"
        "$program" "${args[@]}" | sed -n '3p'
    done
done
