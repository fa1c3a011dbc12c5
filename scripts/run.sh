#!/usr/bin/env bash
# Builds Orvanta (installing what is missing) and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANTA_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"
exec "$build/src/orvanta" "$@"
