#!/usr/bin/env bash
# A run command whose port is taken stops at once with one line that says why and which
# port to choose, whether the stand-in or another program holds the port.
# Usage: busy_port_test.sh REPO_DIR
set -euo pipefail
repo=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-busy-port.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a listener that prints its address and stores its port in the variable named first.
listen() {
  local var=$1 out="$work/$1.log" port=
  shift
  "$@" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 400); do
    port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$out" | head -n1 | cut -d: -f2 || true)
    [[ -n "$port" ]] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  [[ -n "$port" ]] || { echo "the listener did not start: $*" >&2; cat "$out" >&2; return 1; }
  printf -v "$var" '%s' "$port"
}

QV_DEV_SERVICE_PORT=0 QV_DEV_SERVICE_DATA_DIR="$work/data" listen stand_in node "$repo/tools/dev-service/server.mjs"
listen other node -e 'const s = require("net").createServer((c) => c.end()).listen(0, "127.0.0.1", () =>
  console.log(`listening on 127.0.0.1:${s.address().port}`))'

failures=0
# case name | port | text the one line must hold
while IFS='|' read -r name port want; do
  # A run that got past the check would build and start the application: give up on it.
  status=0
  QV_DEV_SERVICE_PORT=$port timeout 120 bash "$repo/tools/run.sh" >"$work/out" 2>"$work/err" </dev/null || status=$?
  lines=$(cat "$work/out" "$work/err" | wc -l)
  if [[ $status -ne 1 || $lines -ne 1 ]] || ! grep -qF "$want" "$work/err" ||
     ! grep -qE "QV_DEV_SERVICE_PORT=[0-9]+ bash tools/run.sh" "$work/err"; then
    echo "FAIL $name: status $status, $lines lines of output:"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name: $(cat "$work/err")"
  fi
done <<CASES
the stand-in holds the port|$stand_in|the service stand-in is already running on port $stand_in
another program holds the port|$other|port $other is in use by another program
CASES
exit $((failures > 0))
