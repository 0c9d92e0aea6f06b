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

# Polls `$@` every 0.1 s until it succeeds, for up to $1 seconds while the application runs.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited early"
    sleep 0.1
  done
}

probe="[shell] bridge probe in 'main': rejected \"Command __bridge_probe__ not found\""
wait_until 60 grep -qF "$probe" "$log" || fail "no bridge round trip from the main page within 60 s"

stamp='\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
grep -qE "^$stamp DEBUG quorvenith_desktop_lib::shell\] \[shell\] page loaded: qv://app/index.html$" "$log" ||
  fail "no 'page loaded' line for qv://app/index.html"
grep -qF "Failed to setup app" "$log" && fail "the set-up step failed"
grep -qE "^$stamp ERROR " "$log" && fail "an error was logged during start-up"

# The main window is shown once its page asks to be, which comes after the bridge's first round
# trip; then it is mapped with its configured title, and its page has the configured size (the
# menu bar above it takes nothing from it).
main_window() { window=$(xdotool search --onlyvisible --name '^Quorvenith$' 2>/dev/null | head -n1); [[ -n "$window" ]]; }
wait_until 60 main_window || fail "no visible window titled Quorvenith within 60 s"
main_width() { geometry=$(xdotool getwindowgeometry "$window" 2>&1); grep -q "Geometry: 720x" <<<"$geometry"; }
wait_until 30 main_width || fail "main window geometry: $geometry"
viewport() {
  rm -f "$eval_dir/main.json"
  echo 'return [innerWidth, innerHeight];' >"$eval_dir/main.js.part"
  mv "$eval_dir/main.js.part" "$eval_dir/main.js"
  wait_until 10 test -s "$eval_dir/main.json" || return 1
  answer=$(cat "$eval_dir/main.json")
  [[ "$answer" == "[720,670]" ]]
}
answer=
wait_until 30 viewport || fail "main page viewport: ${answer:-no answer}"

kill -0 "$app_pid" 2>/dev/null || fail "the application did not keep running"
echo "smoke test passed: page loaded, bridge answered, main page 720x670"
