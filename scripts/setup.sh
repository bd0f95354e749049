#!/usr/bin/env bash
# Installs the Debian packages the build needs; installs only what is missing, so it is safe to rerun.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  liblua5.4-dev lua5.4
  libsqlite3-dev zlib1g-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libboost1.81-dev libcurl4-openssl-dev
  libfreetype-dev fonts-dejavu-core libpng-dev libjpeg62-turbo-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libicu-dev
  python3 python3-websockets
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
