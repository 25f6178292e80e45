#!/usr/bin/env bash
# Command one: installs what the build needs, builds Zelvane in Release and installs
# Zelvane.vst3 into ~/.vst3, where Linux VST3 hosts look for plug-ins.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Zelvane_VST3

bundle=build/Zelvane_artefacts/Release/VST3/Zelvane.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zelvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Zelvane.vst3"
