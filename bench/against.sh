# Sourced by the benchmark scripts, which run this checkout's benchmark alone
# or take turns with the same benchmark built on another commit, so that both
# see the same moments of a shared machine. $root is this checkout.
#
#   bench_options ROUNDS "$@"
#       reads --against REF and --rounds N (ROUNDS by default) and sets
#       against (empty without it), rounds and args, the other arguments,
#       which go to the benchmark.
#   build_against REF FOLDER TARGET [FILE...]
#       builds the benchmark TARGET of the commit REF (a branch, a tag, a
#       hash) in Release, from a copy of that commit in build/FOLDER, with
#       this checkout's FILEs (paths from the root) in place of its own; sets
#       against_program to it and against_name to a label for REF.
#   take_turns PROGRAM [FILTER...]
#       runs REF's program, then PROGRAM, rounds times, each with args and
#       the load average before it, their output through FILTER.

bench_options() {
    rounds="$1"; shift
    against=""
    args=()

    while [ $# -gt 0 ]; do
        case "$1" in
            --against) against="$2"; shift 2 ;;
            --rounds)  rounds="$2"; shift 2 ;;
            *)         args+=("$1"); shift ;;
        esac
    done
}

build_against() {
    local ref="$1" folder="$root/build/$2" target="$3" hash file
    shift 3
    hash="$(git -C "$root" rev-parse --verify "$ref^{commit}")"
    # The files of an archive carry their commit's time, which can be older
    # than the objects built from another commit: a new commit is built from
    # scratch, or the build would keep the other commit's objects.
    if [ "$(cat "$folder/commit" 2>/dev/null)" != "$hash" ]; then
        rm -rf "$folder/src" "$folder/build"
        mkdir -p "$folder/src"
        git -C "$root" archive "$hash" | tar -x -C "$folder/src"
        echo "$hash" > "$folder/commit"
    fi
    for file in "$@"; do
        cp "$root/$file" "$folder/src/$file"
    done
    (root="$folder/src" && configure_build "$folder/build" Release >/dev/null)
    cmake --build "$folder/build" -j "${QUILLET_JOBS:-4}" --target "$target"
    against_program="$folder/build/bench/$target"
    against_name="$ref (${hash:0:9})"
}

take_turns() {
    local this_program="$1" round side program name
    shift
    local filter=("$@")
    [ ${#filter[@]} -gt 0 ] || filter=(cat)

    for round in $(seq 1 "$rounds"); do
        for side in against this; do
            if [ "$side" = against ]; then program="$against_program"; name="$against_name"
            else program="$this_program"; name="this checkout"; fi
            echo "== round $round: $name, load average $(cut -d' ' -f1-3 /proc/loadavg)"
            "$program" "${args[@]}" | "${filter[@]}"
            echo
        done
    done
}
