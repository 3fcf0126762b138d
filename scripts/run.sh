#!/usr/bin/env bash
# Installs what is missing, builds, and tries the launcher against a dev host on this machine
# (tools/devhost/demo.sh: the sample game published as a stub build, the host stopped when the
# launcher closes). Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec bash tools/devhost/demo.sh build "$@"
