#!/usr/bin/env bash
# Builds the installer benchmark in a Release folder of its own and runs it.
# Installs bsdtar (Debian's libarchive-tools), the streaming peer it is
# measured against, when it is missing. Extra arguments go to the benchmark:
#
#   --sizes 256,1024 --kinds stored,deflated,text,files   what is installed
#   --files 5000 --file-kib 16                            the "files" kind
#   --ranges yes,no                                       with and without range requests
#   --deep 10                                             also with the folders 10 levels deeper
#   --runs 7                                              rounds, the sides taking turns
#   --hostile                                             names of 32 767 components instead
#
#   bench/run-installer-bench.sh [--against REF] [--rounds N] [benchmark arguments]
#
# With --against, this benchmark is also built on the code of the commit REF
# (a branch, a tag, a hash), from a copy of it in build/installer-against
# whose benchmark source is replaced by this checkout's, and the two take
# turns: REF, then this checkout, N times (1 by default), with the load
# average before each.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
jobs="${QUILLET_JOBS:-4}"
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

if ! command -v bsdtar >/dev/null 2>&1; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends libarchive-tools
fi

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j "$jobs" --target installer_bench

if [ -z "$against" ]; then
    cd "$build"
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$build/bench/installer_bench" "${args[@]}"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

other="$root/build/installer-against"
hash="$(git -C "$root" rev-parse --verify "$against^{commit}")"
if [ "$(cat "$other/commit" 2>/dev/null)" != "$hash" ]; then
    rm -rf "$other/src"
    mkdir -p "$other/src"
    git -C "$root" archive "$hash" | tar -x -C "$other/src"
    echo "$hash" > "$other/commit"
fi
cp "$root/bench/InstallerBench.cpp" "$root/bench/BenchSupport.h" "$other/src/bench/"
(root="$other/src"; configure_build "$other/build" Release >/dev/null)
cmake --build "$other/build" -j "$jobs" --target installer_bench

cd "$build"
for round in $(seq 1 "$rounds"); do
    for side in against this; do
        if [ "$side" = against ]; then program="$other/build/bench/installer_bench"; name="$against (${hash:0:9})"
        else program="$build/bench/installer_bench"; name="this checkout"; fi
        echo "== round $round: $name, load average $(cut -d' ' -f1-3 /proc/loadavg)"
        "$program" "${args[@]}" | grep '^|'
    done
done
