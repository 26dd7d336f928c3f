#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test. BV3N_LTO=OFF builds
# without link-time optimisation (CI does, to save the whole-program links).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
started=$SECONDS
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV3N_LTO="${BV3N_LTO:-ON}"
cmake --build "$build_dir" --parallel "$(nproc)"
echo "run-tests: built in $((SECONDS - started)) s"

started=$SECONDS
status=0
bash scripts/run-ctest.sh "$build_dir" || status=$?
echo "run-tests: tests ran in $((SECONDS - started)) s"
exit "$status"
