#!/usr/bin/env bash
# The main job: builds the programs and shows them at work on the simulated
# access point (each program's own demo script under its directory).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" >/dev/null
BUILD=$PWD/build/host
PREFIX=$BUILD/_demo_prefix
rm -rf "$PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
export APFW_PREFIX=$PREFIX
for part in simap airprobed svccore chronoset wavetally vemo_cp; do
  if [ -x "$part/demo.sh" ] || [ -f "$part/demo.sh" ]; then
    echo
    echo "################ $part ################"
    bash "$part/demo.sh" "$BUILD"
  fi
done
