#!/usr/bin/env bash
# Peak resident memory of `zpexport export` writing one 50-megapixel photo at
# VGA and at QVGA (goal: under 100 MiB each).
# Usage: bench/export_peak_memory.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/export_common.sh"
if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time (Debian package time)" >&2
    exit 1
fi

photos="$work/photos"
mkdir -p "$photos"
echo "making a photo of 8192x6144 (50.3 megapixels)" >&2
convert -size 1024x768 plasma:fractal -resize 8192x6144! -quality 92 "$photos/IMG_0001.jpg"
exiftool -q -overwrite_original -Make=Bench -Model="Bench Camera" \
    -DateTimeOriginal="2008:05:01 10:20:30" "$photos/IMG_0001.jpg"

status=0
for size in vga qvga; do
    fresh_player "$work/player"
    /usr/bin/time -v -o "$work/time.txt" \
        "$zpexport" export --player "$work/player" --size "$size" --folder date "$photos" >/dev/null 2>&1
    kib="$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")"
    mib="$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')"
    got="$(identify -format '%wx%h' "$work/player/DCIM/2008-05-01/IMG_0001.jpg")"
    verdict="under 100 MiB"
    if ((kib >= 100 * 1024)); then verdict="OVER 100 MiB"; status=1; fi
    echo "50 MP photo at ${size} (${got}): peak resident ${mib} MiB, ${verdict}"
done
exit "$status"
