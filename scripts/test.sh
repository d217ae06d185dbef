#!/usr/bin/env bash
# Builds the project and runs every test, in the normal build and in the
# sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer), and the
# tests of the threaded areas in the race-checked build (ThreadSanitizer),
# under a private Xvfb display. Installs what is missing first.
#
#   scripts/test.sh            every build
#   scripts/test.sh -L api     only the tests labelled "api" (ctest's -L)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

"$root/scripts/install-deps.sh"

jobs="${QUILLET_JOBS:-$(nproc)}"
builds=("build/debug:Debug" "build/sanitize:Sanitize")

# The race-checked build holds only the areas whose code runs on several
# threads, and their test programs.
tsan_dir="build/tsan"
tsan_labels="account|api|downloader|installer|manager|notifications|settings"
tsan_targets=(account_tests api_tests downloader_tests installer_tests manager_tests notifications_tests settings_tests)

. "$root/scripts/configure-build.sh"

for entry in "${builds[@]}"; do
    dir="${entry%%:*}"; type="${entry##*:}"
    configure_build "$dir" "$type"
    cmake --build "$dir" -j "$jobs"
done

configure_build "$tsan_dir" Tsan
cmake --build "$tsan_dir" -j "$jobs" --target "${tsan_targets[@]}"

# A display of our own, so that GUI tests never touch the user's.
. "$root/scripts/private-display.sh"
start_private_display 90 130

# Sanitizer reports end the test that caused them.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# A race report fails the test that caused it (ThreadSanitizer's exit code).
export TSAN_OPTIONS="suppressions=$root/tests/tsan-suppressions.txt:second_deadlock_stack=1"

status=0
for entry in "${builds[@]}"; do
    dir="${entry%%:*}"
    echo "== tests: $dir"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" || status=1
done

# Several -L options must all match, so a label asked for narrows this run too.
echo "== tests: $tsan_dir"
ctest --test-dir "$tsan_dir" --output-on-failure -j "$jobs" -L "$tsan_labels" "$@" || status=1

exit $status
