#!/usr/bin/env bash
# Times `zpexport export` of photos at VGA against vipsthumbnail --size 640x480
# on the same photos, alternating, and prints the ratio of the best times.
# Usage: bench/export_vs_vips.sh [photos, default 100] [rounds, default 3]
set -euo pipefail
count="${1:-100}"
rounds="${2:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/export_common.sh"

photos="$work/photos"
mkdir -p "$photos"
echo "making $count photos of 4000x3000 in $photos" >&2
convert -size 1000x750 plasma:fractal -resize 4000x3000! -attenuate 0.3 +noise Gaussian \
    -quality 92 "$photos/base.jpg"
exiftool -q -overwrite_original -Make=Bench -Model="Bench Camera" \
    -DateTimeOriginal="2008:05:01 10:20:30" "$photos/base.jpg"
for ((i = 1; i <= count; i++)); do
    cp "$photos/base.jpg" "$(printf '%s/IMG_%04d.jpg' "$photos" "$i")"
done
rm "$photos/base.jpg"
cat "$photos"/*.jpg >/dev/null # into the page cache

run_zpexport() {
    fresh_player "$work/player"
    "$zpexport" export --player "$work/player" --size vga --folder date "$photos" >/dev/null 2>&1
}
run_vips() {
    rm -rf "$work/vips"
    mkdir -p "$work/vips"
    vipsthumbnail --size 640x480 -o "$work/vips/%s.jpg[Q=90]" "$photos"/*.jpg
}
timed() {
    local start end
    start="$(now_ns)"
    "$@"
    end="$(now_ns)"
    echo $(((end - start) / 1000000))
}

best_zp=
best_vips=
for ((r = 1; r <= rounds; r++)); do
    # Alternate which goes first so that neither always meets a warmer cache.
    if ((r % 2)); then
        zp="$(timed run_zpexport)"
        vips="$(timed run_vips)"
    else
        vips="$(timed run_vips)"
        zp="$(timed run_zpexport)"
    fi
    echo "round $r: zpexport ${zp} ms, vipsthumbnail ${vips} ms" >&2
    if [[ -z "$best_zp" || "$zp" -lt "$best_zp" ]]; then best_zp="$zp"; fi
    if [[ -z "$best_vips" || "$vips" -lt "$best_vips" ]]; then best_vips="$vips"; fi
done

written="$(find "$work/player/DCIM" -name '*.jpg' | wc -l)"
if [[ "$written" -ne "$count" ]]; then
    echo "zpexport wrote $written of $count photos" >&2
    exit 1
fi
echo "$count photos of 4000x3000 at VGA: zpexport ${best_zp} ms, vipsthumbnail ${best_vips} ms (best of $rounds)"
awk -v a="$best_zp" -v b="$best_vips" 'BEGIN { printf "ratio zpexport / vipsthumbnail = %.2f (goal: at most 1.00)\n", a / b }'
