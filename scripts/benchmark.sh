#!/usr/bin/env bash
# Builds the benchmark (installing what is missing, with GStreamer's X sink
# for the reference pipeline) and runs it under a virtual X display.
# Arguments go to orvanta_bench (for example --long).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BENCH_BUILD_DIR:-$root/build-bench}"

if ! dpkg-query -W -f='${Status}' gstreamer1.0-x 2>/dev/null | grep -q "install ok installed"; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends gstreamer1.0-x
fi
CMAKE_BUILD_TYPE=Release ORVANTA_BUILD_DIR="$build" "$root/scripts/build.sh" -DORVANTA_BUILD_BENCHMARKS=ON
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/benchmarks/orvanta_bench" "$@"
