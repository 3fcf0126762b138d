#!/usr/bin/env bash
# Checks the install's includes against its room table, installs what is missing, builds, checks
# the names against the convention in .clang-tidy, and runs every test: the Linux build's (those
# that mean nothing as root once more as an unprivileged user), the Windows cross build's under
# Wine, the Windows launcher's packages (their installer tried under Wine, and a player's session
# with the packaged launcher there), then the sanitizer and thread lanes'. Each step says how long
# it took.
set -euo pipefail
cd "$(dirname "$0")/.."
step() {
  local start=$SECONDS
  "$@"
  echo "test.sh: $* took $((SECONDS - start)) s"
}
step bash scripts/check-rooms.sh
step bash scripts/build.sh
step bash scripts/check-names.sh
export QT_QPA_PLATFORM=offscreen
step ctest --test-dir build --output-on-failure --timeout 300
step bash scripts/test-unprivileged.sh
step bash scripts/test-windows-all.sh
step bash scripts/package-windows.sh
step bash scripts/test-windows-e2e.sh
step bash scripts/check-windows.sh
step bash scripts/sanitize.sh
step bash scripts/tsan.sh
