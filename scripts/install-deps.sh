#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zelvane need, only those missing,
# and the page tests' npm packages from their lock file. JUCE 8.0.12 is not among them: an
# installed JUCE 8.0.12 CMake package is used when there is one, otherwise configuring clones
# JUCE's release tag into the build tree (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git ccache
    libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev ladspa-sdk
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format-14
    libhwy-dev
    xvfb xauth xdotool imagemagick chromium
)

missing=()
# Node.js may come from elsewhere than Debian (with its own npm); only a machine without it needs Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing Debian packages: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f tests/web/package-lock.json ]]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

if [[ ! -f /usr/local/lib/cmake/JUCE-8.0.12/JUCEConfig.cmake && ! -f /usr/lib/cmake/JUCE-8.0.12/JUCEConfig.cmake \
      && -z "${CMAKE_PREFIX_PATH:-}" ]]; then
    echo "JUCE 8.0.12 is not installed as a CMake package under /usr/local or /usr: the first configure" \
         "of a build tree downloads its source from JUCE's git repository (about 250 MB)."
fi
