#!/usr/bin/env bash
# Builds Orvanta with its tests (installing what is missing) and runs them all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" -DORVANTA_BUILD_TESTS=ON "$@"
ctest --test-dir "$build" --output-on-failure --timeout 600
