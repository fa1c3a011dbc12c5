#!/usr/bin/env bash
# Runs Orvanta with simulated cameras in place of real ones, for demos and
# manual checks on machines without a camera.
#
#   scripts/run-with-simulated-camera.sh [BUILD_DIR] [ARGUMENTS FOR ORVANTA...]
#
# Without BUILD_DIR it first builds into build/ (installing what is missing),
# like scripts/run.sh; a BUILD_DIR given must already hold the orvanta_simcam
# and Orvanta targets. ORVANTA_SIMCAM, when set (even empty),
# chooses the cameras; its syntax is described at the top of
# tests/support/simcam/gstorvantasimcam.c.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$script_dir/../build
if [[ $# -gt 0 && -d $1 ]]; then
    build_dir=$1
    shift
else
    ORVANTA_BUILD_DIR=$build_dir "$script_dir/build.sh"
fi
if [[ ! -d $build_dir ]]; then
    echo "No build folder at $build_dir: pass one as the first argument." >&2
    exit 1
fi
build_dir=$(cd "$build_dir" && pwd)

plugin_dir=$build_dir/tests/support/simcam/gst-plugins
binary=$build_dir/src/orvanta

if [[ ! -f $plugin_dir/libgstorvantasimcam.so ]]; then
    echo "No simulated-camera plugin in $plugin_dir: build the orvanta_simcam target first." >&2
    exit 1
fi
if [[ ! -x $binary ]]; then
    echo "No Orvanta binary at $binary: build the Orvanta target first." >&2
    exit 1
fi

export GST_PLUGIN_PATH=$plugin_dir${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}
# A registry of its own, so the user's plugin cache is never rewritten and
# a rebuilt plugin is always picked up.
export GST_REGISTRY=$build_dir/tests/support/simcam/gst-registry-Orvanta.bin
# GStreamer's plugin scanner, a helper process without the sanitizer runtime,
# cannot load a plugin of a sanitizer build.
if grep -q '^ORVANTA_SANITIZE:BOOL=ON$' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    export GST_REGISTRY_FORK=no
fi
# Qt 6.4 also ships an FFmpeg back end, which cannot see these cameras.
export QT_MEDIA_BACKEND=gstreamer
if [[ -z ${ORVANTA_SIMCAM+set} ]]; then
    export ORVANTA_SIMCAM="Orvanta Simulated Camera|default;Orvanta Side Camera|YUY2:640x480@30,YUY2:1280x720@30|pattern=ball"
fi

exec "$binary" "$@"
