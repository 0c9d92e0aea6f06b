#!/usr/bin/env bash
# Runs a command against a private PulseAudio server: null sink ci_out as the
# default sink, and a microphone ci_mic (a remap of null sink ci_mic_feed's
# monitor) as the default source. QV_PULSE_PID names the server for tests that
# stop or kill it. The server is stopped and waited for at the end.
set -euo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-pulse.XXXXXX")
export PULSE_RUNTIME_PATH="$dir/run" PULSE_SERVER="unix:$dir/run/native" PULSE_COOKIE="$dir/cookie" \
  XDG_CONFIG_HOME="$dir/cfg" QV_PULSE_DIR="$dir"
mkdir -p "$dir/run" "$dir/cfg"

pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  -L "module-native-protocol-unix auth-anonymous=1" --log-target="file:$dir/pa.log" &
server=$!
export QV_PULSE_PID="$server"
stop_server() {
  # A test may have left it stopped.
  kill -CONT "$server" 2>/dev/null || true
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap stop_server EXIT

# Up to 30 s: a loaded machine starts the server slowly.
for _ in $(seq 600); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/pa.log" >&2; exit 1; }
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not answer within 30 s:" >&2; cat "$dir/pa.log" >&2; exit 1; }
pactl load-module module-null-sink sink_name=ci_out rate=48000 channels=2 >/dev/null
pactl load-module module-null-sink sink_name=ci_mic_feed rate=48000 channels=1 >/dev/null
pactl load-module module-remap-source source_name=ci_mic master=ci_mic_feed.monitor >/dev/null
pactl set-default-sink ci_out
pactl set-default-source ci_mic

set +e
"$@"
status=$?
set -e
exit "$status"
