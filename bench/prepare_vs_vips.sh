#!/usr/bin/env bash
# Times preparing 50 camera-sized photos (4000x3000) at VGA with zpexport
# prepare, vipsthumbnail and ImageMagick, each run as a whole process per
# photo, and prints the times and the ratios against vipsthumbnail.
# Usage: bench/prepare_vs_vips.sh [count, default 50]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-bench"
count="${1:-50}"

for tool in convert exiftool vipsthumbnail; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZP_SANITIZE=OFF -DZP_TESTS=OFF \
    -DZP_BENCH=OFF >"$build/bench.configure.log" 2>&1 || { echo "configure failed" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target zpexport >"$build/bench.build.log" 2>&1 ||
    { echo "build failed; see $build/bench.build.log" >&2; exit 1; }
zpexport="$build/cli/zpexport"

# The photos are made once and kept beside the build.
photos="$build/bench-photos"
if [ ! -f "$photos/.complete-$count" ]; then
    rm -rf "$photos"
    mkdir -p "$photos"
    echo "making $count photos of 4000x3000 (once)..."
    for seed in 1 2 3 4 5; do
        convert -size 1000x750 -seed "$seed" plasma:fractal -resize 4000x3000! \
            -attenuate 0.4 +noise Gaussian -quality 92 "$photos/base$seed.jpg"
    done
    for i in $(seq 1 "$count"); do
        name=$(printf 'IMG_%04d.jpg' "$i")
        cp "$photos/base$(( (i - 1) % 5 + 1 )).jpg" "$photos/$name"
        orientation=1
        [ $(( i % 5 )) -eq 0 ] && orientation=6
        exiftool -q -q -overwrite_original -Make=Tolm -Model="DSC-Bench" \
            -DateTimeOriginal="2008:05:01 10:$(printf '%02d' $(( i % 60 ))):00" \
            -Orientation#=$orientation -ISO=100 -FNumber=2.8 -ExposureTime=0.01 "$photos/$name"
    done
    rm -f "$photos"/base*.jpg
    touch "$photos/.complete-$count"
fi

out="$(mktemp -d "${TMPDIR:-/tmp}/zp-bench-XXXXXX")"
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/zp" "$out/vips" "$out/im"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

# One warm-up pass so that every tool reads the photos from the page cache.
cat "$photos"/IMG_*.jpg >/dev/null

t0=$(now)
for f in "$photos"/IMG_*.jpg; do
    "$zpexport" prepare --size vga "$f" "$out/zp/$(basename "$f")"
done
t1=$(now)
for f in "$photos"/IMG_*.jpg; do
    vipsthumbnail --size 640x480 -o "$out/vips/%s.jpg[Q=90]" "$f"
done
t2=$(now)
for f in "$photos"/IMG_*.jpg; do
    convert -define jpeg:size=1280x960 "$f" -auto-orient -resize 640x480 -quality 90 \
        "$out/im/$(basename "$f")"
done
t3=$(now)

zp=$(elapsed "$t0" "$t1")
vips=$(elapsed "$t1" "$t2")
im=$(elapsed "$t2" "$t3")
sample="$(ls "$out/zp" | head -1)"
printf 'photos: %d of 4000x3000, prepared at VGA (first result %s)\n' "$count" \
    "$(identify -format '%wx%h' "$out/zp/$sample")"
printf '%-16s %8.2f s  %6.1f ms/photo  ratio to vipsthumbnail %.2f\n' \
    "zpexport" "$zp" "$(echo "$zp * 1000 / $count" | bc -l)" "$(echo "$zp / $vips" | bc -l)"
printf '%-16s %8.2f s  %6.1f ms/photo  ratio to vipsthumbnail %.2f\n' \
    "vipsthumbnail" "$vips" "$(echo "$vips * 1000 / $count" | bc -l)" 1
printf '%-16s %8.2f s  %6.1f ms/photo  ratio to vipsthumbnail %.2f\n' \
    "ImageMagick" "$im" "$(echo "$im * 1000 / $count" | bc -l)" "$(echo "$im / $vips" | bc -l)"
