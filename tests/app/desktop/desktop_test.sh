#!/usr/bin/env bash
# The exporter's window and the browser as a user meets them, under Xvfb with
# a window manager: a handoff between two processes, a real drag of the
# browser's list, the browser's send command, a file manager's drag refused,
# a hundred second starts at once, and the exporter closing when the browser
# ends. A screenshot of each state is kept in the artefacts folder.
# Usage: desktop_test.sh STAGE URI_DRAG_SOURCE WRITE_CONTENT_LIST ARTEFACTS
set -euo pipefail
stage=$1 drag_source=$2 write_list=$3 artefacts=$4
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png

T=$(mktemp -d /tmp/zpdesk-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
# Should this script be killed outright, what it started goes with it.
script=$$
(
    while kill -0 "$script" 2>/dev/null; do sleep 1; done
    if [[ -f "$T/pids" ]]; then
        while read -r p; do kill -KILL "$p" 2>/dev/null || true; done <"$T/pids"
    fi
    rm -rf "$T"
) >/dev/null 2>&1 &
started() {
    pids+=("$1")
    echo "$1" >>"$T/pids"
}
fail() {
    echo "FAIL: $*" >&2
    for f in "$T"/*.out "$T"/*.err; do echo "--- $f" >&2; tail -20 "$f" >&2 || true; done
    exit 1
}

mkdir -m 700 "$T/run"
mkdir -p "$T/data" "$T/config" "$T/tmp" "$T/player" "$T/photos" "$T/lists"
export XDG_RUNTIME_DIR="$T/run" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config"
# The browser under a name of this run's own: the exporter watches it by its
# executable's name, and other runs' browsers must not count.
browser_name="qzb-browser-$$"
mkdir -p "$T/browser"
cp "$stage/lib/tolmview/browser/qzb-browser" "$T/browser/$browser_name"
cat >"$T/machine.ini" <<HIVE
[Software\\Tolm Corporation\\Tolmview]
"InstalledLocation"="$stage/lib/tolmview/"

[SOFTWARE\\Tolm Corporation\\Tolmview\\Browser\\1.0]
"ExeName"="$browser_name"
"InstalledLocation"="$T/browser/"
HIVE
export TOLM_USER_REGISTRY="$T/config/registry.ini" TOLM_MACHINE_REGISTRY="$T/machine.ini"
export TOLM_SIMULATED_VOLUMES="$T/volumes" TMPDIR="$T/tmp"
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 hands strndup a name without a terminator, which the strict
# string checks count as an overflow; leaks of the X libraries at exit are theirs.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0:detect_leaks=0"
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP SESSION_MANAGER
printf '%s/\t3\tffff\t0a01\tTolm\tZUMAPOD Player\n' "$T/player" > "$T/volumes"
handoff="$XDG_DATA_HOME/TolmQZBZPExporterTemp.dat"

for i in 1 2 3 4 5 6; do
    convert -size 640x480 "xc:rgb($((i * 40)),90,160)" -fill white -draw "circle 320,240 320,$((100 + i * 20))" \
        "$T/photos/p$i.jpg"
done
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 1 -pix_fmt yuv420p "$T/photos/v7.mp4"

# A display of our own and a window manager on it.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -noreset -nolisten tcp 5>"$T/display" 2>"$T/xvfb.err" &
started $!
for _ in $(seq 100); do [[ -s "$T/display" ]] && break; sleep 0.1; done
[[ -s "$T/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$T/display")"
openbox --sm-disable >"$T/openbox.out" 2>&1 &
started $!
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
on_player() { find "$T/player/DCIM" -type f -iname '*.jpg' 2>/dev/null | wc -l; }
added() { grep '^added ' "$T/exporter.out" | awk '{s += $2} END {print s + 0}'; }
shot() {
    local wid
    wid=$(xdotool search --name '^QZB ZUMAPOD Exporter$' | head -1)
    import -window "$wid" "$artefacts/$1.png"
    # Not blank: the picture has more than one colour.
    local colours
    colours=$(identify -format '%k' "$artefacts/$1.png")
    ((colours > 1)) || fail "screenshot $1 is blank"
}
differ() {
    local ae
    ae=$(compare -metric AE "$artefacts/$1.png" "$artefacts/$2.png" null: 2>&1 || true)
    [[ "${ae%% *}" != 0 ]] || fail "screenshots $1 and $2 do not differ"
}

# The browser first, on the photo folder; it reports where its thumbnails are.
QZB_BROWSER_REPORT=1 "$T/browser/$browser_name" "$T/photos" >"$T/browser.out" 2>"$T/browser.err" &
browser=$!
started "$browser"
wait_for 'grep -q "^loaded 7" "$T/browser.out"' 600 || fail "the browser did not show the folder"

# The exporter: its own launch of the browser only brings the running one forward.
QZB_EXPORTER_REPORT=1 "$stage/bin/qzb-exporter" >"$T/exporter.out" 2>"$T/exporter.err" &
exporter=$!
started "$exporter"
wait_for 'grep -q "^state ready" "$T/exporter.out"' 600 || fail "the exporter did not become ready"
sleep 1.5 # placed again once framed
# Browsers the exporter started that still run (the one it started found ours and ended).
started_browsers() {
    local n=0 p stat
    for p in /proc/[0-9]*; do
        [[ $(readlink "$p/exe" 2>/dev/null) == */"$browser_name" ]] || continue
        stat=$(cat "$p/stat" 2>/dev/null) || continue
        stat=${stat##*) }
        read -r state ppid _ <<<"$stat"
        [[ $ppid == "$exporter" && $state != Z ]] && n=$((n + 1))
    done
    echo "$n"
}
[[ $(started_browsers) == 0 ]] || fail "a second browser stayed"
import -window "$(xdotool search --name '^QZB - Qzabro$' | head -1)" "$artefacts/browser.png"
shot ready

# 1. A second process hands its list to the first.
"$write_list" "$T/lists/one.xml" "$T/photos/p1.jpg"
"$stage/bin/qzb-exporter" /browser /input "$T/lists/one.xml" || fail "the second start failed"
wait_for '(($(on_player) == 1))' 300 || fail "the handed-off photo did not reach the player"
[[ ! -e "$T/lists/one.xml" && ! -e "$handoff" ]] || fail "the list or the handoff file stayed"
wait_for 'grep -q "^state job-result" "$T/exporter.out"' 100 && shot result
wait_for '[[ $(grep "^state " "$T/exporter.out" | tail -1) == "state ready" ]]' 100 || fail "no return to ready"

# 2. A real drag of the browser's list onto the exporter.
geometry=$(xdotool search --name '^QZB ZUMAPOD Exporter$' getwindowgeometry --shell | head -20)
eval "$(echo "$geometry" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
target_x=$((X + WIDTH / 2)) target_y=$((Y + HEIGHT / 2))
read -r _ _ item_x item_y < <(grep '^item 1 ' "$T/browser.out")
xdotool search --name '^QZB - Qzabro$' windowactivate --sync 2>/dev/null || true
xdotool mousemove "$item_x" "$item_y" click 1
sleep 0.3
xdotool mousedown 1
sleep 0.3
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((item_x + (target_x - item_x) * step / 10)) $((item_y + (target_y - item_y) * step / 10))
    sleep 0.1
done
sleep 0.3
xdotool mouseup 1
wait_for 'grep -q "^state writing\|^state job-result" "$T/exporter.out"' 100 || true
wait_for '(($(on_player) == 2))' 300 || fail "the dragged photo did not reach the player"
shot writing-or-result
wait_for '[[ $(grep "^state " "$T/exporter.out" | tail -1) == "state ready" ]]' 100 || fail "no return to ready"

# 3. The browser's own command: select a photo, "Send to player".
read -r _ _ item_x item_y < <(grep '^item 2 ' "$T/browser.out")
xdotool mousemove "$item_x" "$item_y" click 1
sleep 0.3
xdotool key alt+s
wait_for '(($(on_player) == 3))' 300 || fail "the sent photo did not reach the player"
wait_for '[[ $(grep "^state " "$T/exporter.out" | tail -1) == "state ready" ]]' 100 || fail "no return to ready"

# 4. A file manager's drag of text/uri-list is refused.
before=$(added)
"$drag_source" "$T/photos/p4.jpg" 900 100 >"$T/dragsource.out" 2>&1 &
started $!
wait_for 'xdotool search --name "^uri drag source$" >/dev/null' 100 || fail "no drag source"
sleep 0.5
eval "$(xdotool search --name '^uri drag source$' getwindowgeometry --shell | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
sx=$((X + WIDTH / 2)) sy=$((Y + HEIGHT / 2))
xdotool mousemove "$sx" "$sy" mousedown 1
sleep 0.3
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((sx + (target_x - sx) * step / 10)) $((sy + (target_y - sy) * step / 10))
    sleep 0.1
done
sleep 0.3
xdotool mouseup 1
wait_for 'grep -q "^drop result" "$T/dragsource.out"' 100 || fail "the drag did not end"
grep -q '^drop result 0$' "$T/dragsource.out" || fail "the uri-list drop was taken: $(cat "$T/dragsource.out")"
sleep 1
[[ $(added) == "$before" && $(on_player) == 3 ]] || fail "the uri-list drop reached the job"

# 5. A hundred second starts at once: every list reaches the job, no handoff file stays.
for i in $(seq 100); do "$write_list" "$T/lists/l$i.xml" "$T/photos/p5.jpg"; done
before=$(added)
starters=()
for i in $(seq 100); do
    "$stage/bin/qzb-exporter" /browser /input "$T/lists/l$i.xml" &
    starters+=($!)
done
wait_for 'grep -q "^state writing" "$T/exporter.out"' 300 && shot writing-many
for p in "${starters[@]}"; do wait "$p" || fail "a second start failed"; done
wait_for '(($(added) - before == 100))' 300 || fail "only $(($(added) - before)) of 100 lists reached the job"
[[ ! -e "$handoff" ]] || fail "a handoff file stayed"
[[ -z "$(ls "$T/lists")" ]] || fail "lists stayed: $(ls "$T/lists" | head)"
wait_for '[[ $(grep "^state " "$T/exporter.out" | tail -1) == "state ready" ]]' 300 || fail "no return to ready"
(($(on_player) == 4)) || fail "the same photo a hundred times is written once, not $(($(on_player) - 3))"

# 6. The player goes away, and the browser ends: the exporter shows both and
# closes by itself.
: >"$T/volumes"
rm -rf "$T/player"
wait_for 'grep -q "^state no-player" "$T/exporter.out"' 100 || fail "the player's removal was not seen"
shot no-player
differ ready no-player
kill "$browser"
wait_for 'grep -q "^state browser-gone" "$T/exporter.out"' 100 || fail "the browser's end was not seen"
shot browser-gone
differ ready browser-gone
differ ready result
differ no-player browser-gone
wait_for '! kill -0 "$exporter" 2>/dev/null' 100 || fail "the exporter did not close"
[[ ! -e "$handoff" ]] || fail "a handoff file stayed at close"
echo "desktop test passed; screenshots in $artefacts"
