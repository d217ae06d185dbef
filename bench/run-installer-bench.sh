#!/usr/bin/env bash
# Builds the installer benchmark in a Release folder of its own and runs it.
# Installs bsdtar (Debian's libarchive-tools), the streaming peer it is
# measured against, when it is missing. Extra arguments go to the benchmark
# (--sizes 256,1024 --kinds stored,deflated,text --runs 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

if ! command -v bsdtar >/dev/null 2>&1; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends libarchive-tools
fi

. "$root/scripts/configure-build.sh"
configure_build "$build" Release >/dev/null
cmake --build "$build" -j4 --target installer_bench

cd "$build"
exec "$build/bench/installer_bench" "$@"
