#!/usr/bin/env bash
# Installs what is missing, builds, starts the service stand-in and runs the application
# against it: on the user's display, or on a private Xvfb display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

port="${QV_DEV_SERVICE_PORT:-8787}"
export QV_DEV_SERVICE_PORT="$port"
export VITE_QUORVENITH_API_BASE="${VITE_QUORVENITH_API_BASE:-http://127.0.0.1:$port}"
export VITE_QUORVENITH_WS_BASE="${VITE_QUORVENITH_WS_BASE:-ws://127.0.0.1:$port}"
export VITE_QUORVENITH_UPDATE_MANIFEST_URL="${VITE_QUORVENITH_UPDATE_MANIFEST_URL:-http://127.0.0.1:$port/desktop/latest.json}"

npm run build
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$(nproc)" --target quorvenith

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
trap "exit 130" INT TERM

node tools/dev-service/server.mjs &
pids+=($!)

if [[ -z "${DISPLAY:-}" ]]; then
  display=":$((90 + RANDOM % 9))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 100); do [[ -S "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.05; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  echo "No display: the application runs on Xvfb $DISPLAY (screenshot: import -display $DISPLAY -window root shot.png)"
fi

# System audio comes from the default sink's monitor: start a private sound server if none answers.
if ! pactl info >/dev/null 2>&1; then
  rt="$(mktemp -d)"
  export PULSE_RUNTIME_PATH="$rt/run" PULSE_SERVER="unix:$rt/run/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink sink_name=qv_out rate=48000 channels=2" -L "module-always-sink" \
    --log-target=file:"$rt/pulse.log" &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink qv_out >/dev/null 2>&1 || true
fi

echo "Sign in with ${QV_TEST_EMAIL:-demo@quorvenith.test} / ${QV_TEST_PASSWORD:-demo-password}"
build/native/quorvenith &
app=$!
pids+=("$app")
wait "$app"
