#!/bin/sh
# Quillmoor's one entry point on Debian 12.
#   ./build.sh run    install what is missing, build the program, start it
#   ./build.sh test   install what is missing, build, run the whole suite
#                     (a normal build, then an address+undefined sanitizer build),
#                     then run each fuzz target for 20 seconds (a clang build)
#   ./build.sh bench  install what is missing, build, run the benchmarks
set -eu
cd "$(dirname "$0")"
here=$(pwd)

PACKAGES="cmake make g++ pkg-config python3 qtbase5-dev qttools5-dev qttools5-dev-tools
libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
libsdl1.2-dev libcurl4-openssl-dev ffmpeg curl nginx-light
fonts-liberation2 fonts-dejavu-core qttranslations5-l10n xvfb xauth xdotool imagemagick
clang libclang-rt-14-dev"

install_missing() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

jobs=$(nproc 2>/dev/null || echo 4)

configure() { # configure <folder> [cmake options...]
    dir=$1; shift
    cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() { # build <folder> [cmake options...]: everything, tests and benchmarks too
    configure "$@"
    cmake --build "$1" -j "$jobs"
}

run_suite() { # run_suite <folder>
    (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

case "${1:-}" in
run)
    install_missing
    # Only the program and its run-time files: the tests are built by "test".
    configure build
    cmake --build build -j "$jobs" --target quillmoor
    exec build/ui/quillmoor
    ;;
test)
    install_missing
    build build
    run_suite build
    build build-sanitize -DQUILLMOOR_SANITIZE=ON -DQUILLMOOR_BENCH=OFF
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_suite build-sanitize
    CC=clang CXX=clang++ build build-fuzz -DQUILLMOOR_FUZZ=ON
    fuzz/run-all.sh build-fuzz 20
    ;;
bench)
    install_missing
    build build
    for b in build/bench/bench_*; do [ -f "$b" ] && [ -x "$b" ] && tests/support/run-test.sh "$b"; done
    ;;
*)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
