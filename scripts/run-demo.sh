#!/usr/bin/env bash
# Builds Quillet (Release, in build/release) and runs it against the fake
# backend with its demo catalogue, on a free loopback port. Installs what is
# missing first. The fake backend stops when Quillet quits.
#
# The demo keeps its own home folder (build/release/demo-home, or
# $QUILLET_DEMO_HOME), so that the demo products' installers, the settings
# and the remembered login stay out of your own; it is kept between runs.
# Log in with demo / demo. One copy of Quillet runs per home folder: while
# the demo's is open, a second run says so and starts nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="build/release"
demo_home="${QUILLET_DEMO_HOME:-$root/$build/demo-home}"

# The lock that Quillet holds in its per-user folder while it runs (see
# app/CVQ_InstanceLock.h). Looked at before anything is built or started, so
# that the answer comes at once.
instance_lock="$demo_home/.config/Corvane/Quillet/instance.lock"

# What keeps Quillet from using its lock file, in its own words; nothing for
# a regular file or none. Only a regular file is opened here: flock would
# wait for ever on a named pipe.
lock_problem() {
    if [ -L "$instance_lock" ]; then echo "is a symbolic link"
    elif [ -d "$instance_lock" ]; then echo "is a folder, not a regular file"
    elif [ -p "$instance_lock" ]; then echo "is a named pipe, not a regular file"
    elif [ -S "$instance_lock" ]; then echo "is a socket, not a regular file"
    elif [ -b "$instance_lock" ] || [ -c "$instance_lock" ]; then echo "is a device, not a regular file"
    fi
}

already_running() {
    [ -f "$instance_lock" ] || return 1
    local status=0
    flock --nonblock --conflict-exit-code 75 "$instance_lock" true || status=$?
    [ "$status" -eq 75 ]
}

problem="$(lock_problem)"
if [ -n "$problem" ]; then
    echo "Quillet cannot start with the demo's home folder: its lock file $instance_lock $problem." >&2
    exit 1
fi

if already_running; then
    echo "Quillet is already running with the demo's home folder, $demo_home: use that window, or close it first." >&2
    exit 1
fi

"$root/scripts/install-deps.sh"

. "$root/scripts/configure-build.sh"
configure_build "$build" Release
cmake --build "$build" -j "${QUILLET_JOBS:-$(nproc)}" --target quillet quillet-fakebackend

fakebackend="$root/$build/tools/fakebackend/quillet-fakebackend"
quillet="$root/$build/app/quillet"

mkdir -p "$demo_home"
run_dir="$(mktemp -d)"

backend_pid=""
cleanup() {
    if [ -n "$backend_pid" ]; then
        kill "$backend_pid" 2>/dev/null || true
        wait "$backend_pid" 2>/dev/null || true
    fi
    rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$fakebackend" --port 0 --port-file "$run_dir/port" >"$run_dir/fakebackend.log" 2>&1 &
backend_pid=$!

for _ in $(seq 1 100); do
    [ -s "$run_dir/port" ] && break
    if ! kill -0 "$backend_pid" 2>/dev/null; then
        echo "The fake backend did not start:" >&2
        cat "$run_dir/fakebackend.log" >&2
        exit 1
    fi
    sleep 0.1
done

if [ ! -s "$run_dir/port" ]; then
    echo "The fake backend did not tell its port." >&2
    exit 1
fi

port="$(tr -d '[:space:]' <"$run_dir/port")"

cat <<INFO
Fake backend (pid $backend_pid) on http://127.0.0.1:$port/api/ with the demo catalogue.
Log in with demo / demo. To see the offline page, stop it with
    kill $backend_pid
(it serves the products' archives too: downloads under way wait for it),
and to bring it back on the same port (the pages come back within a
minute, or at once with Retry, and the downloads go on):
    $fakebackend --port $port
(that one runs on after Quillet quits: stop it with Ctrl+C).
Quillet's home folder for this demo: $demo_home
INFO

# The display's authority file stays the user's when HOME moves.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$demo_home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
export QUILLET_SHARED_DIR="$demo_home/shared"
export QUILLET_BACKEND_URL="http://127.0.0.1:$port/api/"

# Should another copy with this home have started since the check above,
# this one ends at once and says so itself, on its standard error.
status=0
"$quillet" || status=$?
exit $status
