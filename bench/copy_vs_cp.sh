#!/usr/bin/env bash
# Times XpFileOperation::CopyFile against cp on the same large file, alternating.
# Usage: bench/copy_vs_cp.sh [size in MiB, default 1024] [rounds, default 7]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-bench"
size_mib="${1:-1024}"
rounds="${2:-7}"

mkdir -p "$build"
log="$build/copy_vs_cp.build.log"
if ! { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZP_SANITIZE=OFF -DZP_FUZZ=OFF \
    -DZP_TESTS=OFF -DZP_BENCH=ON &&
    cmake --build "$build" -j"$(nproc)" --target zp_copy_tool; } >"$log" 2>&1; then
    echo "build failed; see $log" >&2
    exit 1
fi
tool="$build/bench/zp_copy_tool"

work="$(mktemp -d "${TMPDIR:-/tmp}/zp-copy-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "making a ${size_mib} MiB file in $work"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/source"
sync

now_ns() { date +%s%N; }
# Copies source to a fresh destination, prints the wall time in milliseconds.
# Each run starts from the same state: no destination, nothing left to write back.
# The destination stays for check_copy.
timed_copy() {
    local start end
    rm -f "$work/copy"
    sync
    start="$(now_ns)"
    "$@" "$work/source" "$work/copy"
    end="$(now_ns)"
    echo $(((end - start) / 1000000))
}
check_copy() {
    if ! cmp -s "$work/source" "$work/copy"; then
        echo "the copy differs from its source" >&2
        exit 1
    fi
}

# One pair first that is not counted: it brings the source into the page cache.
timed_copy cp >/dev/null
timed_copy "$tool" >/dev/null 2>&1

xp_times=()
cp_times=()
for ((i = 1; i <= rounds; i++)); do
    # Alternate which goes first so that neither always meets a warmer cache.
    if ((i % 2)); then
        cp_ms="$(timed_copy cp)"
        xp_ms="$(timed_copy "$tool" 2>/dev/null)"
        check_copy
    else
        xp_ms="$(timed_copy "$tool" 2>/dev/null)"
        check_copy
        cp_ms="$(timed_copy cp)"
    fi
    echo "round $i: CopyFile ${xp_ms} ms, cp ${cp_ms} ms"
    xp_times+=("$xp_ms")
    cp_times+=("$cp_ms")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
xp_median="$(median "${xp_times[@]}")"
cp_median="$(median "${cp_times[@]}")"
ratio="$(awk -v a="$xp_median" -v b="$cp_median" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
echo "median: CopyFile ${xp_median} ms, cp ${cp_median} ms, ratio ${ratio} (goal: at most 1.1)"
