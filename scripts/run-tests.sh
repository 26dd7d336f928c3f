#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)"
# The editor tests open real windows: without a display they get a virtual one.
with_display=()
[ -n "${DISPLAY:-}" ] || with_display=(xvfb-run -a)
"${with_display[@]}" ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --repeat until-pass:2
