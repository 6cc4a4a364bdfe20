#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TV16_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV16_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"
jobs="${TV16_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j "$jobs"
