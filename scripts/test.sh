#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/build-asan"
"$here/scripts/setup.sh" --sanitize "$build_dir"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 600
# The Debian package, built, installed, started and purged (changes the machine:
# CI sets ZP_PACKAGE_TEST=1).
if [[ "${ZP_PACKAGE_TEST:-0}" == 1 ]]; then
    "$here/scripts/package_test.sh" "$here/build-package"
fi
