#!/usr/bin/env bash
# Makes the README's pictures from the built program: the login page, the
# product list, the main menu and the account call-out, in the "Bright" and
# the "Dark" theme, written halved into docs/. It starts the program against
# the fake backend on a private Xvfb display and drives it with real input
# (xdotool), as the end-to-end tests do. Installs what is missing first.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

"$root/scripts/install-deps.sh"

jobs="${QUILLET_JOBS:-$(nproc)}"
dir="build/debug"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
fi

[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}"
cmake --build "$dir" -j "$jobs" --target acceptance_tests

display=""
for n in $(seq 140 180); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

DISPLAY="$display" QUILLET_DOCS_FOLDER="$root/docs" \
    "$dir/tests/app/e2e/acceptance_tests" --gtest_also_run_disabled_tests --gtest_filter='DocsScreenshots.*'

ls -l "$root"/docs/*.png
