#!/usr/bin/env bash
# Renders the editor's views, each model's panel, and a sheet of every model's knobs, at scales 1, 1.5 and 2
# into a folder for a person to look at.
#   scripts/render-views.sh [folder]     (default: build/views)
# Uses the build in $BUILD_DIR (default: build), building the test program first.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
out_dir=$(realpath -m "${1:-$build_dir/views}")

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV3N_LTO=OFF \
        -DBV3N_BUILD_BENCH=OFF -DBV3N_BUILD_HOST_TESTS=OFF
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target bv3n_tests

mkdir -p "$out_dir"
with_display=()
[ -n "${DISPLAY:-}" ] || with_display=(xvfb-run -a)

# The tests with "Render" in their name write their views through the harness
# (bv3ntest::renderView) into BV3N_RENDER_DIR.
BV3N_RENDER_DIR="$out_dir" "${with_display[@]}" "$build_dir/tests/bv3n_tests" --gtest_filter='*Render*'

echo "views written to $out_dir:"
ls "$out_dir"
