#!/bin/sh
# Runs one test program in a fresh, private home: HOME, the XDG folders and the
# temporary folder all point into a new folder that is removed afterwards, so no test
# touches the user's real files. Headless: offscreen Qt, dummy SDL audio.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime" "$scratch/tmp"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
export TMPDIR="$scratch/tmp"
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export QUILLMOOR_SITE_URL="${QUILLMOOR_SITE_URL:-http://127.0.0.1:9}"
unset DBUS_SESSION_BUS_ADDRESS
"$@"
