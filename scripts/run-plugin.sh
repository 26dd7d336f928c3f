#!/usr/bin/env bash
# Installs dependencies, builds the plug-in, installs the VST3 and LV2 into the user's
# plug-in folders (~/.vst3 and ~/.lv2) and starts the Standalone. BV3N_LTO=OFF builds
# without link-time optimisation; BUILD_DIR (relative to the checkout) names the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Absolute, so the paths printed below work from any folder.
build_dir=${BUILD_DIR:-build}
[[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV3N_LTO="${BV3N_LTO:-ON}"
cmake --build "$build_dir" --parallel "$(nproc)" --target BV3N_VST3 BV3N_LV2 BV3N_Standalone

artefacts="$build_dir/BV3N_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/BV-3N.vst3" "$HOME/.lv2/BV-3N.lv2"
cp -r "$artefacts/VST3/BV-3N.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/BV-3N.lv2" "$HOME/.lv2/"
echo "Installed the VST3 to $HOME/.vst3/BV-3N.vst3 and the LV2 to $HOME/.lv2/BV-3N.lv2"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: not starting the Standalone. Run it later with: \"$artefacts/Standalone/BV-3N\""
    exit 0
fi

exec "$artefacts/Standalone/BV-3N"
