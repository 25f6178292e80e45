#!/usr/bin/env bash
# Command one: installs what the build needs, builds Zelvane in Release and installs
# Zelvane.vst3 into ~/.vst3, where Linux VST3 hosts look for plug-ins. Without an installed
# JUCE 8.0.12 package, the first configure clones JUCE 8.0.12 into the build tree.
#
#   ZELVANE_BUILD_DIR=<dir>     the build directory (default build)
#   ZELVANE_CMAKE_ARGS="<args>" extra arguments for the cmake configure, split at spaces
#                               (see scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

buildDir=${ZELVANE_BUILD_DIR:-build}
read -r -a extraCMakeArgs <<< "${ZELVANE_CMAKE_ARGS:-}"
scripts/install-deps.sh
cmake -S . -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extraCMakeArgs[@]}"
cmake --build "$buildDir" --target Zelvane_VST3

bundle=$buildDir/Zelvane_artefacts/Release/VST3/Zelvane.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zelvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Zelvane.vst3"
