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

. "$root/scripts/configure-build.sh"
configure_build "$dir" Debug
cmake --build "$dir" -j "$jobs" --target acceptance_tests

. "$root/scripts/private-display.sh"
start_private_display 140 180

QUILLET_DOCS_FOLDER="$root/docs" \
    "$dir/tests/app/e2e/acceptance_tests" --gtest_also_run_disabled_tests --gtest_filter='DocsScreenshots.*'

ls -l "$root"/docs/*.png
