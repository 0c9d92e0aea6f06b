#!/usr/bin/env bash
# Installs what the build, the application and the tests need (Debian 12, as root).
# Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  g++ cmake make ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libbz2-dev libarchive-dev libbrotli-dev
  # desktop shell
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libxdamage-dev
  libgl1-mesa-dri libegl-mesa0
  # audio
  libpulse-dev pulseaudio pulseaudio-utils libsoxr-dev
  # test tooling
  xvfb xauth xdotool x11-utils imagemagick openbox xcompmgr dbus dconf-service webkit2gtk-driver
  strace stress-ng
  weston xwayland
  espeak-ng sox python3-onnx python3-numpy bzip2 chromium
  nodejs npm
)

# One query for all packages: a re-run with everything present stays quick.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
# Node and npm may come from outside Debian on some machines.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
  read -r -a missing <<<"${missing[*]}"
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
