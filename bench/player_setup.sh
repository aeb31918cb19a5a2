#!/usr/bin/env bash
# Set-up of the player benchmark (bench/player_bench, run by bench/run.sh):
# Debian's chromium, the browser whose figures it prints beside ours. Not
# needed by the build or the tests. Idempotent.
set -euo pipefail
if command -v chromium >/dev/null 2>&1; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "player bench: installing chromium"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium
