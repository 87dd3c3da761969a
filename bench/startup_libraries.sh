#!/usr/bin/env bash
# What zpexport loads before it does its work: the shared libraries initialised
# for inspecting one photo, exporting one photo and exporting one video (FFmpeg's
# among them or not), and the time and peak memory of inspecting a photo.
# Usage: bench/startup_libraries.sh [runs, default 40]
set -euo pipefail
runs="${1:-40}"
for tool in convert ffmpeg bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
source "$(dirname "${BASH_SOURCE[0]}")/export_common.sh"

convert -size 4000x3000 plasma:fractal -quality 90 "$work/photo.jpg"
mkdir -p "$work/photos"
cp "$work/photo.jpg" "$work/photos/photo.jpg"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=1 \
    -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
video_player() {
    fresh_player "$1"
    cat >"$1/capability_00.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Capabilities><Device><PlaybackCapabilities>
  <Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>
  <Video><Format><Codec>VC1MP</Codec><Extension>wmv</Extension></Format>
    <VideoCapability><MaxDimension unit="pixels"><Width>320</Width><Height>240</Height></MaxDimension></VideoCapability>
  </Video>
</PlaybackCapabilities></Device></Capabilities>
XML
}

# Libraries the loader initialises, and whether FFmpeg's are among them.
libraries() {
    local trace
    trace="$(LD_DEBUG=libs "$@" 2>&1 >/dev/null || true)"
    local count ffmpeg
    count="$(grep -c 'calling init:' <<<"$trace" || true)"
    ffmpeg="$(grep 'calling init:' <<<"$trace" | grep -c 'libavformat' || true)"
    echo "$count libraries$([ "$ffmpeg" -gt 0 ] && echo ", FFmpeg's among them" || echo ", no FFmpeg")"
}

echo "inspect photo.jpg:     $(libraries "$zpexport" inspect "$work/photo.jpg")"
fresh_player "$work/P1"
echo "export of one photo:   $(libraries "$zpexport" export --player "$work/P1" --size vga "$work/photos")"
video_player "$work/P2"
echo "export of one video:   $(libraries "$zpexport" export --player "$work/P2" --size vga "$work/clip.mp4")"

times=()
for ((i = 0; i <= runs; i++)); do
    start="$(now_ns)"
    "$zpexport" inspect "$work/photo.jpg" >/dev/null
    end="$(now_ns)"
    [ "$i" -gt 0 ] && times+=($(((end - start) / 1000)))
done
median="$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')"
rss="$(/usr/bin/time -f '%M' "$zpexport" inspect "$work/photo.jpg" 2>&1 >/dev/null | tail -1)"
printf 'inspect photo.jpg:     median %.1f ms of %d runs, peak %.1f MiB\n' \
    "$(bc -l <<<"$median / 1000")" "$runs" "$(bc -l <<<"$rss / 1024")"
