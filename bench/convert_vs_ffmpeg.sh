#!/bin/bash
# Times `zpexport convert` (the WMVConv.so component of a Release build's staged
# install) against the ffmpeg program converting the same clip at the same
# settings, and prints the ratio (below 1: the component is faster).
#
#   bench/convert_vs_ffmpeg.sh [RUNS]      (default 3; the best run of each counts)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${1:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZP_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target stage >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10 seconds of 1080p H.264 at 30 frames a second with stereo sound.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 "$work/clip.mp4"

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

export TOLM_MACHINE_REGISTRY="$build/stage/etc/tolm/registry.ini"
ours=() theirs=()
for ((i = 0; i < runs; i++)); do
    mkdir -p "$work/ours"
    t0=$(now)
    "$build/stage/bin/zpexport" convert "$work/clip.mp4" "$work/ours" >/dev/null 2>&1
    t1=$(now)
    # The component's settings: 500 kbit/s video in a 320x240 frame at 30 fps,
    # a key frame a second, rate tolerance a fifth of the rate; 128 kbit/s sound.
    ffmpeg -nostdin -v error -y -i "$work/clip.mp4" \
        -c:v wmv2 -b:v 500k -bt 100k -g 30 -s 320x240 -r 30 \
        -c:a wmav2 -b:a 128k -ar 48000 -ac 2 "$work/ffmpeg.wmv"
    t2=$(now)
    ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
    theirs+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
done

o=$(best "${ours[@]}")
f=$(best "${theirs[@]}")
printf 'zpexport convert: %.3f s   ffmpeg: %.3f s   (best of %d)\n' "$o" "$f" "$runs"
awk -v o="$o" -v f="$f" 'BEGIN { printf "ratio zpexport/ffmpeg: %.3f\n", o / f }'
