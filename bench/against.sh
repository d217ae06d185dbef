# Sourced by the benchmark scripts that compare this checkout with another
# commit: build_against REF FOLDER TARGET builds the benchmark TARGET of the
# commit REF (a branch, a tag, a hash) in Release, from a copy of that commit
# in build/FOLDER, and sets against_program to it and against_name to a
# label for REF. $root is this checkout.
build_against() {
    local ref="$1" folder="$root/build/$2" target="$3" hash
    hash="$(git -C "$root" rev-parse --verify "$ref^{commit}")"
    if [ "$(cat "$folder/commit" 2>/dev/null)" != "$hash" ]; then
        rm -rf "$folder/src"
        mkdir -p "$folder/src"
        git -C "$root" archive "$hash" | tar -x -C "$folder/src"
        echo "$hash" > "$folder/commit"
    fi
    (root="$folder/src" && configure_build "$folder/build" Release >/dev/null)
    cmake --build "$folder/build" -j "${QUILLET_JOBS:-4}" --target "$target"
    against_program="$folder/build/bench/$target"
    against_name="$ref (${hash:0:9})"
}
