#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds. Usage: scripts/setup.sh [--sanitize] [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sanitize=OFF
if [[ "${1:-}" == "--sanitize" ]]; then sanitize=ON; shift; fi
build_dir="${1:-$here/build}"

mapfile -t wanted < <(grep -v '^\s*#' "$here/scripts/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    sudo_cmd=()
    if [[ "$(id -u)" != 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# German locales for the tests of locale-dependent texts: one in UTF-8, and
# one in Latin-1 for texts in a codeset other than UTF-8.
have_locales="$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '_.-')"
for spec in "de_DE UTF-8 de_DE.UTF-8 dedeutf8" "de_DE ISO-8859-1 de_DE.ISO-8859-1 dedeiso88591"; do
    read -r source charmap name key <<<"$spec"
    if ! grep -qx "$key" <<<"$have_locales"; then
        echo "setup: generating the locale $name" >&2
        sudo_cmd=()
        if [[ "$(id -u)" != 0 ]]; then sudo_cmd=(sudo); fi
        "${sudo_cmd[@]}" localedef -i "$source" -f "$charmap" "$name"
    fi
done

if [[ "$sanitize" == ON ]]; then
    # Light optimisation keeps the sanitized build quick to compile and to run.
    build_args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")
else
    build_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S "$here" -B "$build_dir" "${build_args[@]}" -DZP_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
