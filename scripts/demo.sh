#!/usr/bin/env bash
# Installs what is missing, builds the messenger (release configuration: the
# plug-in, the runtime, veltrana and quorvel-sim, none of the tests), and
# opens veltrana on a demo account against a local simulated service. Extra
# arguments go to 'veltrana demo' (for example --profile DIR); --web opens
# the demo in a browser tab instead of the terminal (the address to open is
# printed; Ctrl-C ends it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "demo: building the messenger (the first time takes a few minutes) ..."
cmake --preset release >/dev/null
cmake --build --preset release --target messenger

exec build/release/bin/veltrana demo "$@"
