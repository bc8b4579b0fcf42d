#!/usr/bin/env bash
# Regenerates the README's pictures (docs/pictures) from the current build: runs the day-at-the-
# cafe program, which grabs the real screens and keeps the emulator's picture of the boleta.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target tarvo_e2e_tests
TARVOPOS_E2E_PICTURES="$PWD/docs/pictures" build/tests/e2e/tarvo_e2e_tests
echo "Pictures written to docs/pictures"
