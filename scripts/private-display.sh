# Sourced by the scripts that want a display of their own, so that nothing
# they start touches the user's: start_private_display FIRST LAST starts Xvfb
# (1280 x 1024) on the first free display number from FIRST to LAST, exports
# DISPLAY, and stops it when the calling script exits.
start_private_display() {
    local display="" n
    for n in $(seq "$1" "$2"); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
    done
    if [ -z "$display" ]; then
        echo "no free X display from :$1 to :$2" >&2
        return 1
    fi
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    private_display_pid=$!
    trap 'kill "$private_display_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
    if [ ! -e "/tmp/.X11-unix/X${display#:}" ] || ! kill -0 "$private_display_pid" 2>/dev/null; then
        echo "Xvfb did not start on $display" >&2
        return 1
    fi
    export DISPLAY="$display"
}
