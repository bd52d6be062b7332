#!/usr/bin/env bash
# Installs what is missing, builds the release configuration, and opens
# veltrana on a demo account against a local simulated service. Extra
# arguments go to 'veltrana demo' (for example --profile DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release

exec build/release/bin/veltrana demo "$@"
