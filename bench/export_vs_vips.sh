#!/usr/bin/env bash
# One run, all figures as ratios, with the machine's core count:
#  - `zpexport export` of photos of 4000x3000 at VGA against vipsthumbnail in
#    one process (goal: at least 2x its throughput) and against
#    `xargs -P$(nproc) vipsthumbnail` (goal: no slower), medians of
#    interleaved rounds;
#  - a second export of the same photos onto the same player, all of them
#    there already (goal: at least 10x faster than the first);
#  - peak resident memory of exporting 50-megapixel baseline photos at VGA on
#    one core (taskset, goal: under 100 MiB) and with every core busy (goal:
#    under 200 MiB).
# Usage: bench/export_vs_vips.sh [photos, default 100] [rounds, default 5]
set -euo pipefail
count="${1:-100}"
rounds="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/export_common.sh"
for tool in vipsthumbnail taskset /usr/bin/time exiftool convert; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
cores="$(nproc)"

# Photos that differ in their capture date, as a camera's do.
make_photos() { # folder count size
    local folder="$1" n="$2" size="$3"
    mkdir -p "$folder"
    convert -size 1000x750 plasma:fractal -resize "$size!" -attenuate 0.3 +noise Gaussian \
        -quality 92 -interlace none "$folder/base.jpg"
    exiftool -q -overwrite_original -Make=Bench -Model="Bench Camera" "$folder/base.jpg"
    for ((i = 1; i <= n; i++)); do
        cp "$folder/base.jpg" "$(printf '%s/IMG_%04d.jpg' "$folder" "$i")"
    done
    rm "$folder/base.jpg"
    local args="$work/dates.args"
    : >"$args"
    for ((i = 1; i <= n; i++)); do
        printf -- '-DateTimeOriginal=2008:05:01 10:%02d:%02d\n%s\n-execute\n' $((i / 60)) $((i % 60)) \
            "$(printf '%s/IMG_%04d.jpg' "$folder" "$i")" >>"$args"
    done
    exiftool -q -q -overwrite_original -@ "$args" >/dev/null
    cat "$folder"/*.jpg >/dev/null # into the page cache
}

photos="$work/photos"
echo "making $count photos of 4000x3000" >&2
make_photos "$photos" "$count" 4000x3000

export_to() { # player photos...
    local player="$1"
    shift
    "$zpexport" export --player "$player" --size vga --folder date "$@" >/dev/null 2>&1
}
run_zpexport() {
    fresh_player "$work/player"
    export_to "$work/player" "$photos"
}
run_zpexport_again() { export_to "$work/player" "$photos"; }
run_vips() {
    rm -rf "$work/vips"
    mkdir -p "$work/vips"
    vipsthumbnail --size 640x480 -o "$work/vips/%s.jpg[Q=90]" "$photos"/*.jpg
}
run_vips_parallel() {
    rm -rf "$work/vipsp"
    mkdir -p "$work/vipsp"
    printf '%s\0' "$photos"/*.jpg |
        xargs -0 -n 4 -P "$cores" vipsthumbnail --size 640x480 -o "$work/vipsp/%s.jpg[Q=90]"
}
timed() { # prints milliseconds
    local start end
    start="$(now_ns)"
    "$@"
    end="$(now_ns)"
    echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

zp=() again=() vips=() vipsp=()
for ((r = 1; r <= rounds; r++)); do
    # Each round in another order, so that none always meets the warmest cache.
    order=(zp vips vipsp)
    ((r % 3 == 2)) && order=(vips vipsp zp)
    ((r % 3 == 0)) && order=(vipsp zp vips)
    for what in "${order[@]}"; do
        case "$what" in
        zp)
            zp+=("$(timed run_zpexport)")
            again+=("$(timed run_zpexport_again)")
            ;;
        vips) vips+=("$(timed run_vips)") ;;
        vipsp) vipsp+=("$(timed run_vips_parallel)") ;;
        esac
    done
    echo "round $r: zpexport ${zp[-1]} ms (again ${again[-1]} ms), vipsthumbnail ${vips[-1]} ms," \
        "xargs -P$cores vipsthumbnail ${vipsp[-1]} ms" >&2
done

written="$(find "$work/player/DCIM" -iname '*.jpg' | wc -l)"
if [[ "$written" -ne "$count" ]]; then
    echo "zpexport wrote $written of $count photos" >&2
    exit 1
fi

m_zp="$(median "${zp[@]}")"
m_again="$(median "${again[@]}")"
m_vips="$(median "${vips[@]}")"
m_vipsp="$(median "${vipsp[@]}")"

# Peak memory with 50-megapixel photos: one core, then every core.
big="$work/big"
echo "making $((cores * 2)) photos of 8192x6144 (50.3 megapixels, baseline)" >&2
make_photos "$big" "$((cores * 2))" 8192x6144
peak_kib() { # command...
    /usr/bin/time -f '%M' -o "$work/peak.txt" "$@" >/dev/null 2>&1
    cat "$work/peak.txt"
}
mkdir -p "$work/one"
cp "$big/IMG_0001.jpg" "$big/IMG_0002.jpg" "$work/one/"
fresh_player "$work/player1"
one_kib="$(peak_kib taskset -c 0 "$zpexport" export --player "$work/player1" --size vga --folder date "$work/one")"
fresh_player "$work/playerN"
all_kib="$(peak_kib "$zpexport" export --player "$work/playerN" --size vga --folder date "$big")"

echo
echo "machine: $cores cores; $count photos of 4000x3000 at VGA, medians of $rounds rounds"
echo "zpexport export ${m_zp} ms, again (all there) ${m_again} ms;" \
    "vipsthumbnail ${m_vips} ms; xargs -P$cores vipsthumbnail ${m_vipsp} ms"
status=0
verdict() { # ratio goal-text ok
    if [[ "$3" == 1 ]]; then echo "  $1 (goal $2): met"; else echo "  $1 (goal $2): NOT MET"; status=1; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? 1 : 0 }'; }
r1="$(ratio "$m_vips" "$m_zp")"
verdict "throughput zpexport / vipsthumbnail in one process = ${r1}x" ">= 2" "$(at_least "$r1" 2)"
r2="$(ratio "$m_vipsp" "$m_zp")"
verdict "throughput zpexport / xargs -P$cores vipsthumbnail = ${r2}x" ">= 1" "$(at_least "$r2" 1)"
r3="$(ratio "$m_zp" "$m_again")"
verdict "first export / second export (all there) = ${r3}x" ">= 10" "$(at_least "$r3" 10)"
one_mib="$(awk -v k="$one_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
all_mib="$(awk -v k="$all_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
verdict "peak memory, 50 MP at VGA on one core = ${one_mib} MiB" "< 100 MiB" "$(at_least 100 "$one_mib")"
verdict "peak memory, 50 MP at VGA on $cores cores = ${all_mib} MiB" "< 200 MiB" "$(at_least 200 "$all_mib")"
exit "$status"
