#!/usr/bin/env bash
# Starts the real application (run under with_xvfb.sh) and waits until the "main" window has
# loaded the embedded page and the page has called a native command through the bridge.
# Usage: smoke_test.sh PATH_TO_QUORVENITH
set -uo pipefail
binary=$1
log=$(mktemp "${TMPDIR:-/tmp}/qv-smoke.XXXXXX")
eval_dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-smoke-eval.XXXXXX")
app_pid=
cleanup() {
  if [[ -n "$app_pid" ]]; then
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
  fi
  rm -rf "$log" "$eval_dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- application log ---"
  cat "$log"
  exit 1
}

QUORVENITH_LOG="info,quorvenith_desktop_lib::shell=debug" QUORVENITH_LOG_STYLE=never QUORVENITH_BRIDGE_PROBE=1 \
  QUORVENITH_TEST_EVAL_DIR="$eval_dir" "$binary" 2>"$log" &
app_pid=$!

probe="[shell] bridge probe in 'main': rejected \"Command __bridge_probe__ not found\""
for _ in $(seq 600); do
  grep -qF "$probe" "$log" && break
  kill -0 "$app_pid" 2>/dev/null || fail "the application exited early"
  sleep 0.1
done
grep -qF "$probe" "$log" || fail "no bridge round trip from the main page within 60 s"

stamp='\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
grep -qE "^$stamp DEBUG quorvenith_desktop_lib::shell\] \[shell\] page loaded: qv://app/index.html$" "$log" ||
  fail "no 'page loaded' line for qv://app/index.html"
grep -qF "Failed to setup app" "$log" && fail "the set-up step failed"
grep -qE "^$stamp ERROR " "$log" && fail "an error was logged during start-up"

# The main window is mapped with its configured title, and its page has the configured size
# (the menu bar above it takes nothing from it).
window=$(xdotool search --onlyvisible --name '^Quorvenith$' | head -n1)
[[ -n "$window" ]] || fail "no visible window titled Quorvenith"
geometry=$(xdotool getwindowgeometry "$window")
grep -q "Geometry: 720x" <<<"$geometry" || fail "main window geometry: $geometry"
echo 'return [innerWidth, innerHeight];' >"$eval_dir/main.js.part"
mv "$eval_dir/main.js.part" "$eval_dir/main.js"
for _ in $(seq 200); do
  [[ -s "$eval_dir/main.json" ]] && break
  sleep 0.05
done
viewport=$(cat "$eval_dir/main.json" 2>/dev/null)
[[ "$viewport" == "[720,670]" ]] || fail "main page viewport: ${viewport:-no answer}"

kill -0 "$app_pid" 2>/dev/null || fail "the application did not keep running"
echo "smoke test passed: page loaded, bridge answered, main page 720x670"
