#!/usr/bin/env bash
# Builds the list benchmark in a Release folder of its own and runs it on a
# private Xvfb display. Extra arguments go to the benchmark (--runs 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j4 --target list_bench

# A display of our own, the size of a large laptop screen.
. "$root/scripts/private-display.sh"
start_private_display 200 240

"$build/bench/list_bench" "$@"
