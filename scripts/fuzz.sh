#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-fuzz"
seconds="${1:-60}"

mkdir -p "$build"
log="$build/fuzz.build.log"
if ! cmake -S "$here" -B "$build" -DZP_FUZZ=ON -DZP_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$log" 2>&1; then
    echo "configure failed; see $log" >&2
    exit 1
fi
targets=()
for src in "$here"/tests/fuzz/fuzz_*.cpp; do
    [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in tests/fuzz" >&2
    exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >>"$log" 2>&1; then
    echo "build failed; see $log" >&2
    exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=0
for t in "${targets[@]}"; do
    exe="$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)"
    corpus="$build/corpus/$t"
    artifacts="$build/artifacts/$t/"
    mkdir -p "$corpus" "$artifacts"
    out="$build/$t.log"
    if [ -z "$exe" ]; then
        echo "$t: not built"
        failed=1
        continue
    fi
    if "$exe" -max_total_time="$seconds" -artifact_prefix="$artifacts" "$corpus" >"$out" 2>&1; then
        runs="$(grep -o 'Done [0-9]* runs' "$out" | tail -n 1)"
        echo "$t: ok (${runs:-finished}, corpus $(find "$corpus" -type f | wc -l) inputs)"
    else
        echo "$t: FAILED (see $out; crash inputs in $artifacts)"
        failed=1
    fi
done
exit "$failed"
