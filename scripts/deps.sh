#!/usr/bin/env bash
# Installs what building and testing need (Debian 12 packages, the mdb-reader oracle from npm).
set -euo pipefail
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  ca-certificates g++ cmake ninja-build pkg-config \
  qt6-base-dev qt6-translations-l10n qt6-image-formats-plugins qtkeychain-qt6-dev libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev \
  libgtest-dev libgmock-dev qt6-base-private-dev \
  "$@"
