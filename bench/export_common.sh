# Shared by the export benchmarks: a release build with its staged install,
# a player folder, and the environment zpexport runs in.
# Sourced; sets build, stage, zpexport, work and exports the hive variables.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-bench"

mkdir -p "$build"
log="$build/export_bench.build.log"
if ! { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZP_SANITIZE=OFF -DZP_FUZZ=OFF \
    -DZP_TESTS=OFF -DZP_BENCH=ON &&
    cmake --build "$build" -j"${ZP_BUILD_JOBS:-$(nproc)}" &&
    cmake --build "$build" --target stage; } >"$log" 2>&1; then
    echo "build failed; see $log" >&2
    exit 1
fi
stage="$build/stage"
zpexport="$stage/bin/zpexport"

work="$(mktemp -d "${TMPDIR:-/tmp}/zp-export-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TOLM_MACHINE_REGISTRY="$stage/etc/tolm/registry.ini"
export TOLM_USER_REGISTRY="$work/user-registry.ini"
export XDG_STATE_HOME="$work/state"

# An empty player folder that takes photos.
fresh_player() {
    rm -rf "$1"
    mkdir -p "$1"
    cat >"$1/capability_00.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Capabilities><Device><PlaybackCapabilities>
  <Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>
</PlaybackCapabilities></Device></Capabilities>
XML
}

now_ns() { date +%s%N; }
