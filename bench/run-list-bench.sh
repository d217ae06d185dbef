#!/usr/bin/env bash
# Builds the list benchmark in a Release folder of its own and runs it on a
# private Xvfb display. Extra arguments go to the benchmark (--runs 3).
#
#   bench/run-list-bench.sh [--against REF] [--rounds N] [benchmark arguments]
#
# With --against, the benchmark of the commit REF is built too (in
# build/list-against) and the two take turns: REF, then this checkout, N
# rounds (1 by default), so that both see the same moments of a shared
# machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
against=""
rounds=1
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
cmake --build "$build" -j4 --target list_bench

if [ -n "$against" ]; then
    . "$root/bench/against.sh"
    build_against "$against" list-against list_bench
fi

# A display of our own, the size of a large laptop screen.
. "$root/scripts/private-display.sh"
start_private_display 200 240

if [ -z "$against" ]; then
    "$build/bench/list_bench" "${args[@]}"
    exit
fi

for round in $(seq 1 "$rounds"); do
    for side in against this; do
        if [ "$side" = against ]; then program="$against_program"; name="$against_name"
        else program="$build/bench/list_bench"; name="this checkout"; fi
        echo "== round $round: $name, load average $(cut -d' ' -f1-3 /proc/loadavg)"
        "$program" "${args[@]}"
        echo
    done
done
