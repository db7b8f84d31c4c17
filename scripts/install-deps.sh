#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only those missing);
# with arguments, the packages named instead.
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
    build-essential cmake pkg-config git
    nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates
    libglfw3-dev libglew-dev libfreetype-dev libfreeimage-dev libgl-dev
    libboost-filesystem-dev libutfcpp-dev liburiparser-dev libsystemd-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth libgl1-mesa-dri fonts-noto-core xdotool xclip imagemagick
    python3 procps
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
