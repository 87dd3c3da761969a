#!/usr/bin/env bash
# Sets everything up, makes a demonstration player (a simulated removable
# volume) and a folder of photos and a video, and shows the exporter at work:
# on a desktop the QZB browser opens on the folder with the exporter's window
# beside it, and the demonstration ends when the browser is closed; without a
# display (or with --cli) `zpexport export` writes the folder to the player.
# Either way it shows what landed.
set -euo pipefail
mode=auto
if [[ "${1:-}" == "--cli" ]]; then mode=cli; fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/build"
mkdir -p "$build_dir"
setup_log="$build_dir/demo-setup.log"
echo "demo: setting up and building (log: $setup_log)" >&2
if ! "$here/scripts/setup.sh" "$build_dir" >"$setup_log" 2>&1; then
    tail -n 30 "$setup_log" >&2
    exit 1
fi

demo="${ZP_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zpexport-demo.XXXXXX")}"
player="$demo/ZUMAPOD"
photos="$demo/Holiday 2008"
mkdir -p "$player" "$photos"

cat > "$player/capability_00.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Capabilities>
  <Device>
    <PlaybackCapabilities>
      <Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>
      <Video>
        <Format><Codec>VC1MP</Codec><Extension>wmv</Extension></Format>
        <VideoCapability><MaxDimension unit="pixels"><Width>320</Width><Height>240</Height></MaxDimension></VideoCapability>
      </Video>
    </PlaybackCapabilities>
  </Device>
</Capabilities>
XML

echo "demo: making photos and a video in $photos" >&2
convert -size 1600x1200 plasma:fractal -quality 92 "$photos/IMG_0001.jpg"
exiftool -q -overwrite_original -Make=Demo -Model="Demo Camera" \
    -DateTimeOriginal="2008:05:01 10:20:30" -Orientation#=1 "$photos/IMG_0001.jpg"
convert -size 1200x1600 gradient:skyblue-navy -quality 92 "$photos/IMG_0002.jpeg"
exiftool -q -overwrite_original -Make=Demo -Model="Demo Camera" \
    -DateTimeOriginal="2008:05:02 08:00:00" -Orientation#=6 "$photos/IMG_0002.jpeg"
convert -size 800x600 pattern:checkerboard -quality 90 "$photos/IMG_0003.JPG"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=3 \
    -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -metadata creation_time=2008-05-01T12:00:00Z "$photos/clip.mp4"

stage="$build_dir/stage"
export TOLM_MACHINE_REGISTRY="$stage/etc/tolm/registry.ini"
export TOLM_USER_REGISTRY="$demo/user-registry.ini"

status=0
if [[ "$mode" == auto && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
    # The player as a removable USB volume of the maker, found by discovery.
    export TOLM_SIMULATED_VOLUMES="$demo/volumes"
    printf '%s/\t3\tffff\t0a01\tTolm\tZUMAPOD Player\n' "$player" > "$TOLM_SIMULATED_VOLUMES"
    echo "demo: the QZB browser opens on $photos with the exporter beside it." >&2
    echo "demo: select photos and videos, then drag them onto the exporter or use" >&2
    echo "demo: \"Send to player\". Close the browser to end the demonstration." >&2
    "$stage/bin/qzb-browser" "$photos" &
    browser=$!
    sleep 1
    "$stage/bin/qzb-exporter" || status=$?
    wait "$browser" || true
else
    "$stage/bin/zpexport" export --player "$player" --size vga --folder date "$photos" || status=$?
fi

echo
echo "What landed on the player ($player):"
(cd "$player" && find . -type f | sort)
echo
find "$player/DCIM" -type f -iname '*.jpg' -print0 2>/dev/null | sort -z | while IFS= read -r -d '' f; do
    facts="$(exiftool -q -T -ImageSize -Orientation -DateTimeOriginal -Model "$f" 2>/dev/null | tr '\t' ' ')"
    thumb="$(exiftool -b -ThumbnailImage "$f" 2>/dev/null | identify -format '%wx%h' - 2>/dev/null || true)"
    echo "  photo: ${f#"$player/"}: $facts, thumbnail ${thumb:-none}"
done || true
find "$player/VIDEO" -type f -iname '*.wmv' -print0 2>/dev/null | sort -z | while IFS= read -r -d '' f; do
    ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
        -of csv=p=0 "$f" | sed "s|^|  video: ${f#"$player/"}: |"
done || true
echo "demo folder: $demo"
exit "$status"
