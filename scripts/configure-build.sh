# Sourced by the scripts that build: configure_build DIR TYPE configures the
# build folder DIR (Ninja, CMAKE_BUILD_TYPE TYPE) of the checkout at $root,
# once. A compiler cache, when the machine has one, shares the framework's
# objects between builds and checkouts; a fresh machine builds without it.
configure_build() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
    fi
    [ -f "$1/build.ninja" ] || cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" "${launcher[@]}"
}
