#!/usr/bin/env bash
# Peak resident memory of `zpexport export` writing one 50-megapixel photo:
#   baseline at VGA and at QVGA (goal: under 100 MiB each);
#   progressive, 4:2:0 and 4:4:4, at VGA: libjpeg keeps every coefficient of a
#   progressive file, so the goal is that buffer plus 40 MiB;
#   Orientation 6 at original size, turned upright (goal: under 1.2 times the
#   decoded picture).
# Usage: bench/export_peak_memory.sh   (ZP_BUILD_JOBS sets the build's -j)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/export_common.sh"
if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time (Debian package time)" >&2
    exit 1
fi

width=8192
height=6144
echo "making photos of ${width}x${height} (50.3 megapixels)" >&2
mkdir -p "$work/source"
convert -size 1024x768 plasma:fractal -resize "${width}x${height}!" -quality 92 \
    "$work/source/base.jpg"
exiftool -q -overwrite_original -Make=Bench -Model="Bench Camera" -ColorSpace#=1 \
    -DateTimeOriginal="2008:05:01 10:20:30" "$work/source/base.jpg"

# photo NAME FILE-MAKER...: a folder holding one photo IMG_0001.jpg.
photo() {
    local name="$1"
    shift
    mkdir -p "$work/$name"
    "$@" "$work/$name/IMG_0001.jpg"
}
copy_to() { cp "$work/source/base.jpg" "$1"; }
progressive() {
    local sampling="$1" out="$2"
    convert "$work/source/base.jpg" -interlace JPEG -sampling-factor "$sampling" -quality 92 "$out"
    exiftool -q -overwrite_original -tagsFromFile "$work/source/base.jpg" -all:all "$out"
}
turned() {
    cp "$work/source/base.jpg" "$1"
    exiftool -q -overwrite_original -Orientation#=6 "$1"
}
photo baseline copy_to
photo progressive420 progressive 2x2
photo progressive444 progressive 1x1
photo turned turned

# Peak resident KiB of one export of the folder at the size; the written
# photo's size and orientation in written.txt.
peak_kib() {
    local folder="$1" size="$2"
    fresh_player "$work/player"
    /usr/bin/time -v -o "$work/time.txt" \
        "$zpexport" export --player "$work/player" --size "$size" --folder date "$work/$folder" \
        >/dev/null 2>&1
    local out="$work/player/DCIM/2008-05-01/IMG_0001.jpg"
    echo "$(identify -format '%wx%h' "$out"), Orientation $(exiftool -s3 -n -Orientation "$out")" \
        >"$work/written.txt"
    awk '/Elapsed \(wall clock\)/ { print $NF }' "$work/time.txt" >"$work/elapsed.txt"
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

status=0
# report LABEL KIB LIMIT-MIB LIMIT-TEXT
report() {
    local verdict="within"
    if awk -v k="$2" -v l="$3" 'BEGIN { exit !(k / 1024 >= l) }'; then
        verdict="OVER"
        status=1
    fi
    echo "$1 ($(cat "$work/written.txt"), $(cat "$work/elapsed.txt") wall): peak resident" \
        "$(mib "$2") MiB, ${verdict} $4"
}

for size in vga qvga; do
    kib="$(peak_kib baseline "$size")"
    report "50 MP baseline photo at ${size}" "$kib" 100 "100 MiB"
    [[ "$size" == vga ]] && baseline_vga="$kib"
done

# Coefficients of a progressive file: 64 of 2 bytes per block, a full-size
# luma plane and two chroma planes reduced by the sampling.
for case in "progressive420 2 2 4:2:0" "progressive444 1 1 4:4:4"; do
    read -r folder hs vs label <<<"$case"
    coefficients="$(awk -v w="$width" -v h="$height" -v s="$((hs * vs))" \
        'BEGIN { printf "%.1f", w * h * (1 + 2 / s) * 2 / 1048576 }')"
    limit="$(awk -v c="$coefficients" 'BEGIN { printf "%.1f", c + 40 }')"
    kib="$(peak_kib "$folder" vga)"
    report "50 MP progressive ${label} photo at vga" "$kib" "$limit" \
        "${coefficients} MiB of coefficients + 40 MiB = ${limit} MiB (baseline at vga: $(mib "$baseline_vga") MiB)"
done

picture="$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.1f", w * h * 3 / 1048576 }')"
limit="$(awk -v p="$picture" 'BEGIN { printf "%.1f", p * 1.2 }')"
kib="$(peak_kib turned original)"
report "50 MP photo of Orientation 6 at original size" "$kib" "$limit" \
    "1.2 x the decoded picture of ${picture} MiB = ${limit} MiB"
exit "$status"
