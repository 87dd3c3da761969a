#!/usr/bin/env bash
# Screenshots of the exporter in its states, its settings dialog and the browser, at scale 1
# and 2, under Xvfb with a window manager; kept in the artefacts folder. Each
# is not blank, the states differ, and at scale 2 the state picture is drawn
# for the finer pixels, not enlarged from scale 1.
# Usage: screenshots_test.sh STAGE WRITE_CONTENT_LIST ARTEFACTS
set -euo pipefail
stage=$1 write_list=$2 artefacts=$3
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png "$artefacts"/sharpness.txt

T=$(mktemp -d /tmp/zpshots-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$T"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$T"/*.out "$T"/*.err; do echo "--- $f" >&2; tail -20 "$f" >&2 || true; done
    exit 1
}

mkdir -m 700 "$T/run"
mkdir -p "$T/data" "$T/config" "$T/tmp" "$T/photos" "$T/lists"
export XDG_RUNTIME_DIR="$T/run" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config"
export TOLM_USER_REGISTRY="$T/config/registry.ini" TOLM_MACHINE_REGISTRY="$stage/etc/tolm/registry.ini"
export TOLM_SIMULATED_VOLUMES="$T/volumes" TMPDIR="$T/tmp"
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 hands strndup a name without a terminator, which the strict
# string check takes for an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0:detect_leaks=0"
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP SESSION_MANAGER QT_FONT_DPI QT_SCREEN_SCALE_FACTORS

for i in 1 2 3 4 5 6; do
    convert -size 1600x1200 "xc:rgb($((i * 40)),90,160)" -fill white \
        -draw "circle 800,600 800,$((200 + i * 50))" "$T/photos/p$i.jpg"
done

Xvfb -displayfd 5 -screen 0 1600x1200x24 -noreset -nolisten tcp 5>"$T/display" 2>"$T/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$T/display" ]] && break; sleep 0.1; done
[[ -s "$T/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$T/display")"
openbox --sm-disable >"$T/openbox.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

# wait_for CONDITION TENTHS
wait_for() {
    local left=$2
    until eval "$1"; do
        left=$((left - 1))
        ((left > 0)) || return 1
        sleep 0.1
    done
}
last_state() { grep '^state ' "$T/exporter.out" | tail -1 | cut -d' ' -f2; }
# geometry NAME: x y width height of a control in the window, as last reported.
geometry() { grep "^geometry $1 " "$T/exporter.out" | tail -1 | cut -d' ' -f3-; }
exporter_window() { xdotool search --name '^QZB ZUMAPOD Exporter$' | head -1; }
# shot NAME WINDOW: the window's picture, not blank.
shot() {
    import -window "$2" "$artefacts/$1.png"
    local colours
    colours=$(identify -format '%k' "$artefacts/$1.png")
    ((colours > 1)) || fail "screenshot $1 is blank"
}
differ() {
    local ae
    ae=$(compare -metric AE "$artefacts/$1.png" "$artefacts/$2.png" null: 2>&1 || true)
    [[ "${ae%% *}" != 0 ]] || fail "screenshots $1 and $2 do not differ"
}
# How much fine detail a picture has: the mean difference from itself blurred.
detail() {
    convert "$1" -colorspace gray \( +clone -blur 0x0.5 \) -compose difference -composite \
        -format '%[fx:mean]' info:
}
# How much a picture varies inside its 2 x 2 blocks (none when pixels were doubled).
in_blocks() {
    convert "$1" -colorspace gray \( +clone -scale 50% -scale 200% \) -compose difference \
        -composite -format '%[fx:mean]' info:
}

# shoot SCALE: every state at one scale factor.
shoot() {
    local s=$1 tag="${1}x"
    export QT_SCALE_FACTOR=$s
    mkdir -p "$T/player$s"
    : >"$T/volumes"
    QZB_BROWSER_REPORT=1 "$stage/bin/qzb-browser" "$T/photos" >"$T/browser.out" 2>"$T/browser.err" &
    local browser=$!
    pids+=($browser)
    wait_for 'grep -q "^loaded 6" "$T/browser.out"' 600 || fail "$tag: the browser did not show the folder"
    QZB_EXPORTER_REPORT=1 "$stage/bin/qzb-exporter" >"$T/exporter.out" 2>"$T/exporter.err" &
    local exporter=$!
    pids+=($exporter)
    wait_for '[[ $(last_state) == no-player ]]' 600 || fail "$tag: no 'no player' state"
    sleep 1.5 # placed once framed, the picture's fade over
    local wid
    wid=$(exporter_window)
    xdotool mousemove 0 0
    shot "$tag-no-player" "$wid"

    printf '%s/\t3\tffff\t0a01\tTolm\tZUMAPOD Player\n' "$T/player$s" >"$T/volumes"
    wait_for '[[ $(last_state) == ready ]]' 300 || fail "$tag: the player was not found"
    sleep 1.5
    shot "$tag-ready" "$wid"
    geometry picture >"$T/picture$s"

    "$write_list" "$T/lists/six.xml" "$T"/photos/p*.jpg
    "$stage/bin/qzb-exporter" /browser /input "$T/lists/six.xml" || fail "$tag: the second start failed"
    wait_for '[[ $(last_state) == writing || $(last_state) == job-result ]]' 300 ||
        fail "$tag: the export did not start"
    sleep 0.5
    shot "$tag-writing-or-result" "$wid"
    wait_for '[[ $(last_state) == ready ]]' 600 || fail "$tag: no return to ready"
    sleep 1.5

    # The settings dialog, opened with its button, closed with Escape.
    local bx by bw bh
    read -r bx by bw bh < <(geometry settingsButton)
    xdotool mousemove --window "$wid" $(((bx + bw / 2) * s)) $(((by + bh / 2) * s))
    sleep 0.3
    xdotool click 1
    wait_for 'xdotool search --name "^Settings$" >/dev/null' 100 || fail "$tag: no settings dialog"
    sleep 1
    local dialog
    dialog=$(xdotool search --name '^Settings$' | head -1)
    xdotool mousemove 0 0
    shot "$tag-settings" "$dialog"
    xdotool windowactivate --sync "$dialog" key Escape 2>/dev/null || xdotool key Escape
    wait_for '! xdotool search --name "^Settings$" >/dev/null' 100 || fail "$tag: the settings dialog stayed"

    # Compact mode through the window's own button.
    read -r bx by bw bh < <(geometry compactButton)
    xdotool mousemove --window "$wid" $(((bx + bw / 2) * s)) $(((by + bh / 2) * s))
    sleep 0.3
    xdotool click 1
    sleep 0.3
    xdotool mousemove 0 0
    sleep 1.5
    shot "$tag-compact" "$wid"
    (($(identify -format '%h' "$artefacts/$tag-compact.png") < $(identify -format '%h' "$artefacts/$tag-ready.png"))) ||
        fail "$tag: the compact window is not lower than the normal one"

    shot "$tag-browser" "$(xdotool search --name '^QZB - Qzabro$' | head -1)"
    differ "$tag-no-player" "$tag-ready"
    differ "$tag-ready" "$tag-writing-or-result"
    differ "$tag-ready" "$tag-compact"
    differ "$tag-ready" "$tag-browser"
    differ "$tag-ready" "$tag-settings"

    kill "$browser"
    wait_for '! kill -0 "$exporter" 2>/dev/null' 200 || fail "$tag: the exporter did not close"
}

shoot 1
shoot 2

# Scale 2 doubles every side of the window and of the settings dialog.
for name in ready compact settings; do
    size1=$(identify -format '%w %h' "$artefacts/1x-$name.png")
    size2=$(identify -format '%w %h' "$artefacts/2x-$name.png")
    [[ "$size2" == "$((2 * ${size1% *})) $((2 * ${size1#* }))" ]] ||
        fail "$name is $size1 px at scale 1 and $size2 px at scale 2"
done

# The state picture of the ready state at scale 2, against the scale-1 picture
# enlarged twice: clearly more fine detail than a smooth enlargement, and
# detail inside the 2 x 2 blocks that doubling pixels would leave flat.
read -r px py pw ph <"$T/picture1"
[[ "$(cat "$T/picture2")" == "$px $py $pw $ph" ]] || fail "the picture stands elsewhere at scale 2"
convert "$artefacts/1x-ready.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$T/crop1.png"
convert "$artefacts/2x-ready.png" -crop "$((2 * pw))x$((2 * ph))+$((2 * px))+$((2 * py))" +repage "$T/crop2.png"
convert "$T/crop1.png" -filter Triangle -resize 200% "$T/crop1-enlarged.png"
d2=$(detail "$T/crop2.png") d1x2=$(detail "$T/crop1-enlarged.png")
b2=$(in_blocks "$T/crop2.png") b1x2=$(in_blocks "$T/crop1-enlarged.png")
printf 'detail: scale 2 %s, scale 1 enlarged %s; inside 2x2 blocks: scale 2 %s, scale 1 enlarged %s\n' \
    "$d2" "$d1x2" "$b2" "$b1x2" | tee "$artefacts/sharpness.txt"
awk -v a="$d2" -v b="$d1x2" 'BEGIN { exit !(a > 1.5 * b) }' ||
    fail "the scale-2 picture ($d2) has no more detail than the scale-1 one enlarged ($d1x2)"
awk -v a="$b2" -v b="$b1x2" 'BEGIN { exit !(a > 0.5 * b) }' ||
    fail "the scale-2 picture is flat inside its 2 x 2 blocks ($b2 against $b1x2)"
echo "screenshots test passed; screenshots in $artefacts"
