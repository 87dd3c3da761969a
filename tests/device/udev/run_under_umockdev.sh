#!/bin/sh
# Runs a test binary in umockdev's test bed. Its preload library comes before
# the sanitizer runtime, which the sanitizer accepts when told so.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
exec umockdev-wrapper "$@"
