#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's, then the Windows
# cross build's under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 300
bash scripts/test-windows.sh
bash scripts/check-windows.sh
