#!/usr/bin/env bash
# Installs what building, testing and running BV-3N needs on Debian 12 (run as root,
# or with sudo available). Skips apt entirely when everything is present.
set -euo pipefail

packages=(
    build-essential patch cmake ninja-build pkg-config git ccache
    juce-modules-source
    libasound2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgl-dev libgtk-3-dev libjpeg-dev libpng-dev zlib1g-dev
    fonts-texgyre
    libgtest-dev libbenchmark-dev python3 openssl
    lilv-utils lv2-dev
    xvfb xauth libxtst6
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
