#!/usr/bin/env bash
# Builds the Debian package in a release tree, checks it with lintian, installs
# it with apt, starts its programs from /usr/bin, purges it and checks that
# nothing of it is left. Changes the machine: run it as root on a test machine
# (CI), or through sudo. Usage: scripts/package_test.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$here/build-package}"
sudo_cmd=()
if [[ "$(id -u)" != 0 ]]; then sudo_cmd=(sudo); fi

cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZP_TESTS=OFF -DZP_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
if ! cmake --build "$build_dir" -j"$(nproc)" >"$build_dir/build.log" 2>&1; then
    tail -40 "$build_dir/build.log" >&2
    exit 1
fi
rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(realpath "$build_dir"/*.deb)
name=$(dpkg-deb -f "$deb" Package)
echo "package: $deb"

# lintian: warnings are shown, errors fail.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -n "$lintian_out" ]] && printf '%s\n' "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
    echo "package_test: lintian reports errors" >&2
    exit 1
fi

# What the package holds, to check afterwards that none of it stays.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^/$')

"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
status=0
check() { # description, command...
    local what=$1; shift
    if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what" >&2; status=1; fi
}
check "machine hive is a conffile" grep -qx /etc/tolm/registry.ini /var/lib/dpkg/info/"$name".conffiles
check "machine hive points at the suite" grep -q '/usr/lib/tolmview/' /etc/tolm/registry.ini
check "zpexport starts from /usr/bin" /usr/bin/zpexport --help
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=0.5 -c:v libx264 \
    -preset ultrafast -pix_fmt yuv420p "$workdir/clip.mp4"
check "zpexport converts with the suite's component found through the hive" \
    env -u TOLM_MACHINE_REGISTRY HOME="$workdir" /usr/bin/zpexport convert "$workdir/clip.mp4" "$workdir"
check "the converted video is there" test -s "$workdir/clip.wmv"
# The window programs: their version, then a real start on the offscreen
# platform (the exporter finds the browser through the hive and starts it).
desktop_env=(env -u TOLM_MACHINE_REGISTRY HOME="$workdir" XDG_RUNTIME_DIR="$workdir/run"
             XDG_CONFIG_HOME="$workdir/config" XDG_DATA_HOME="$workdir/data" QT_QPA_PLATFORM=offscreen)
mkdir -m 700 "$workdir/run"
starts_and_runs() { # LOG PROGRAM ARGS...: still running after 3 s
    local log=$1; shift
    "${desktop_env[@]}" "$@" >"$log" 2>&1 &
    local pid=$!
    sleep 3
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"; wait "$pid" 2>/dev/null || true
        return 0
    fi
    cat "$log" >&2
    return 1
}
for program in qzb-exporter qzb-browser; do
    check "$program answers --version from /usr/bin" "${desktop_env[@]}" /usr/bin/$program --version
done
check "qzb-browser starts from /usr/bin" starts_and_runs "$workdir/browser.log" /usr/bin/qzb-browser "$workdir"
check "qzb-exporter starts from /usr/bin" starts_and_runs "$workdir/exporter.log" /usr/bin/qzb-exporter
check "the exporter started the browser it found through the hive" \
    pgrep -f '^/usr/lib/tolmview/browser/qzb-browser'
pkill -f '^/usr/lib/tolmview/browser/qzb-browser' 2>/dev/null || true
if command -v desktop-file-validate >/dev/null; then
    for entry in /usr/share/applications/com.tolm.*.desktop; do
        [[ -e $entry ]] && check "desktop entry $(basename "$entry") is valid" desktop-file-validate "$entry"
    done
fi
if command -v appstreamcli >/dev/null; then
    for info in /usr/share/metainfo/com.tolm.*.metainfo.xml; do
        [[ -e $info ]] && check "metainfo $(basename "$info") is valid" appstreamcli validate --no-net "$info"
    done
fi

"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$name" >/dev/null
left=()
for f in "${files[@]}"; do
    case "$f" in /etc|/usr|/usr/bin|/usr/lib|/usr/share|/usr/share/*/) continue ;; esac
    # Folders other packages share (share/applications, icons) may stay.
    if [[ -L "$f" || -f "$f" ]]; then left+=("$f"); fi
    if [[ -d "$f" && "$f" == */tolm* ]]; then left+=("$f"); fi
done
check "purge leaves nothing of the package" test ${#left[@]} -eq 0
((${#left[@]})) && printf 'left: %s\n' "${left[@]}" >&2
check "purge removes the package's record" bash -c "! dpkg -s $name"
exit $status
