#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Safe to run again: it
# only calls apt when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    libcurl4-openssl-dev libsqlite3-dev libssl-dev libsodium-dev
    nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libedit-dev libsystemd-dev
    dbus-daemon
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    ca-certificates
    dpkg-dev file
    chromium chromium-driver python3-selenium
    firefox-esr libfirefox-marionette-perl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
