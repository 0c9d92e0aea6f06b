#!/usr/bin/env bash
# Installs what is missing, builds what changed, starts the service stand-in and runs the
# application against it: on the user's display, or on a private Xvfb display with its own
# session bus when there is none; with a private sound server when none answers.
# Usage: tools/run.sh [--reset-service]   (--reset-service: the stand-in forgets its users and sessions)
set -euo pipefail
cd "$(dirname "$0")/.."

service_args=()
for arg in "$@"; do
  case "$arg" in
    --reset-service) service_args+=(--reset) ;;
    *) echo "tools/run.sh: unknown option $arg (known: --reset-service)" >&2; exit 2 ;;
  esac
done

port="${QV_DEV_SERVICE_PORT:-8787}"

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The stand-in answers an unauthenticated /auth/me with its own refusal.
stand_in_on() {
  local reply
  reply=$( (exec 3<>"/dev/tcp/127.0.0.1/$1" && printf 'GET /auth/me HTTP/1.0\r\n\r\n' >&3 && timeout 2 cat <&3) 2>/dev/null) || true
  [[ "$reply" == *'"detail":"Not authenticated"'* ]]
}

if port_busy "$port"; then
  free=$((port + 1))
  while port_busy "$free"; do free=$((free + 1)); done
  if stand_in_on "$port"; then
    echo "tools/run.sh: the service stand-in is already running on port $port (is another tools/run.sh open?);" \
      "to run a second one, choose another port: QV_DEV_SERVICE_PORT=$free bash tools/run.sh" >&2
  else
    echo "tools/run.sh: port $port is in use by another program; choose another port:" \
      "QV_DEV_SERVICE_PORT=$free bash tools/run.sh" >&2
  fi
  exit 1
fi

bash tools/install-deps.sh

export QV_DEV_SERVICE_PORT="$port"
export VITE_QUORVENITH_API_BASE="${VITE_QUORVENITH_API_BASE:-http://127.0.0.1:$port}"
export VITE_QUORVENITH_WS_BASE="${VITE_QUORVENITH_WS_BASE:-ws://127.0.0.1:$port}"
export VITE_QUORVENITH_UPDATE_MANIFEST_URL="${VITE_QUORVENITH_UPDATE_MANIFEST_URL:-http://127.0.0.1:$port/desktop/latest.json}"

mkdir -p build
# Runs a build step with its output in a log; shows the log's end when the step fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "tools/run.sh: failed, full log: $log" >&2; exit 1; }
}

files_hash() { find "$@" -type f -print0 | sort -z | xargs -0 -r sha256sum | sha256sum | cut -d' ' -f1; }
# What the page is built from: sources, configuration and the VITE_ settings.
page_inputs_hash() {
  local inputs=(src index.html package.json package-lock.json vite.config.ts tsconfig*.json)
  for extra in public .env*; do
    if [[ -e "$extra" ]]; then inputs+=("$extra"); fi
  done
  { files_hash "${inputs[@]}"; env | grep '^VITE_' | sort; } | sha256sum | cut -d' ' -f1
}
page_stamp=build/web-page.stamp
page_wanted="$(page_inputs_hash)"
# The page is rebuilt when its inputs changed or dist/ holds another build (tools/test.sh builds its own).
if [[ ! -f dist/index.html || "$(cat "$page_stamp" 2>/dev/null)" != "$page_wanted $(files_hash dist)" ]]; then
  echo "Building the web page"
  quietly build/web-page.log npm run build
  echo "$page_wanted $(files_hash dist)" >"$page_stamp"
fi

[[ -f build/native/CMakeCache.txt ]] || quietly build/native-configure.log \
  cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Building the application with $(nproc) cores (the first build takes a few minutes; log: build/native-build.log)"
quietly build/native-build.log cmake --build build/native -j"$(nproc)" --target quorvenith

tmp="$(mktemp -d "${TMPDIR:-/tmp}/qv-run.XXXXXX")"
pids=()
cleanup() {
  # Last started, first stopped: the application before the servers it uses.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 130" INT TERM

node tools/dev-service/server.mjs "${service_args[@]}" &
service=$!
pids+=("$service")
for _ in $(seq 200); do
  port_busy "$port" && break
  kill -0 "$service" 2>/dev/null || exit 1
  sleep 0.05
done

# A Wayland session without XWayland is a display too: the application runs there natively.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # Xvfb picks a free display number itself and writes it to the given descriptor.
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 20 -u "$display_fd" display || { cat "$tmp/xvfb.log" >&2; exit 1; }
  exec {display_fd}>&-
  export DISPLAY=":$display"
  for _ in $(seq 200); do [[ -S "/tmp/.X11-unix/X$display" ]] && break; sleep 0.05; done

  # A session bus of its own, so that settings (dconf) have somewhere to go.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus"
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$tmp/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [[ -S "$tmp/bus" ]] && break; sleep 0.05; done

  openbox >/dev/null 2>&1 &
  pids+=($!)
  # A compositor, as on a desktop: the overlay is translucent.
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  echo "No display: the application runs on Xvfb $DISPLAY with openbox and xcompmgr" \
    "(screenshot: import -display $DISPLAY -window root shot.png)"
fi

# System audio comes from the default sink's monitor, the microphone is the default source:
# start a private sound server with both if none answers.
if ! pactl info >/dev/null 2>&1; then
  export PULSE_RUNTIME_PATH="$tmp/pulse" PULSE_SERVER="unix:$tmp/pulse/native" PULSE_COOKIE="$tmp/pulse-cookie"
  mkdir -p "$tmp/pulse" "$tmp/pulse-config"
  XDG_CONFIG_HOME="$tmp/pulse-config" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    -L "module-native-protocol-unix auth-anonymous=1" --log-target=file:"$tmp/pulse.log" &
  pids+=($!)
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl load-module module-null-sink sink_name=qv_out rate=48000 channels=2 >/dev/null
  pactl load-module module-null-sink sink_name=qv_mic_feed rate=48000 channels=1 >/dev/null
  pactl load-module module-remap-source source_name=qv_mic master=qv_mic_feed.monitor >/dev/null
  pactl set-default-sink qv_out
  pactl set-default-source qv_mic
  echo "Sound: a private server; play speech into the session with" \
    "PULSE_SERVER=$PULSE_SERVER paplay --device=qv_out speech.wav (system audio)" \
    "or --device=qv_mic_feed (microphone)"
fi

echo "Sign in with ${QV_TEST_EMAIL:-demo@quorvenith.test} / ${QV_TEST_PASSWORD:-demo-password}"
build/native/quorvenith &
app=$!
pids+=("$app")
wait "$app"
