#!/bin/sh
# Runs every fuzz target at once for a while, from its committed seeds.
#   fuzz/run-all.sh <fuzz build folder> [seconds, 20 unless given]
# Each target's log, working corpus and findings are kept in <folder>/fuzz-runs/<target>/.
# Exits non-zero when any target finds something (a crash, a broken expectation, an
# input slower than its time limit, too much memory), after printing the input's path
# and the command that replays it.
set -u
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)

# Per target: a time limit for one input, in seconds, the longest input tried, and the
# words of its input (fuzz/<target>.dict) when it has some.
options() {
    case $1 in
    parserauto) printf %s "-timeout=2 -max_len=65536 -len_control=0" ;;  # long pages from the start
    mediaprobe|mp4index) printf %s "-timeout=10 -max_len=16384" ;;
    *)          printf %s "-timeout=2" ;;
    esac
    [ -f "$here/$1.dict" ] && printf %s " -dict=$here/$1.dict"
    echo
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../tests/support/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=""
for program in "$build"/fuzz/fuzz_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    target=${program##*/fuzz_}
    runs="$build/fuzz-runs/$target"
    mkdir -p "$runs/corpus"
    # shellcheck disable=SC2046
    (cd "$runs" && exec "$program" $(options "$target") -rss_limit_mb=2048 -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$runs/" corpus "$here/corpus/$target" >log 2>&1) &
    pids="$pids $!:$target"
done
[ -n "$pids" ] || { echo "fuzz: no targets in $build/fuzz" >&2; exit 2; }

found=0
passed=0
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    runs="$build/fuzz-runs/$target"
    if wait "$pid"; then
        echo "fuzz_$target: $(grep -m1 '^stat::number_of_executed_units' "$runs/log" | sed 's/.*: *//') inputs, no finding"
        passed=$((passed + 1))
        continue
    fi
    found=$((found + 1))
    echo "fuzz_$target: FINDING (log: $runs/log)"
    tail -n 40 "$runs/log" | sed 's/^/    /'
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$runs/log" | tail -n 1)
    if [ -n "$input" ]; then
        echo "  input:  $input"
        echo "  replay: $build/fuzz/fuzz_$target $(options "$target") -rss_limit_mb=2048 $input"
    fi
done
echo "fuzz: $passed passed, $found failed"
[ "$found" -eq 0 ]
