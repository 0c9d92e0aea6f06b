#!/usr/bin/env bash
# Runs the shell end-to-end program (under ../desktop/with_xvfb.sh) on a private D-Bus session,
# with a private HOME that holds data of the old identifier.
# Usage: run_shell_e2e.sh BINARY pages|data-move
#   pages:     the program's own checks (overlay, exclusion, shortcut) must pass
#   data-move: the old identifier's data must have moved to the current data directory
set -euo pipefail
bin="$1"
mode="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

home="$work/home"
mkdir -p "$home/.local/share/com.quorvenith.app"
echo data >"$home/.local/share/com.quorvenith.app/marker.txt"

status=0
# No shader cache on disk: the overlay's web process may still write it while $work is removed.
env -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME HOME="$home" MESA_SHADER_CACHE_DISABLE=true \
  timeout 120 dbus-run-session -- "$bin" 2>"$work/app.log" || status=$?
cat "$work/app.log"
if [[ "$mode" == pages ]]; then
  [[ $status -eq 0 ]] || { echo "exit status $status"; exit 1; }
  grep -q "E2E PASSED" "$work/app.log"
  echo "desktop shell pages: passed"
  exit 0
fi

moved="$home/.local/share/app.quorvenith.desktop/marker.txt"
[[ -f "$moved" ]] || { echo "the old identifier's data was not moved"; exit 1; }
[[ ! -e "$home/.local/share/com.quorvenith.app" ]] || { echo "the old directory is still there"; exit 1; }
grep -q "INFO quorvenith_desktop_lib\] \[migrate\] moved 1 entries from com.quorvenith.app -> app.quorvenith.desktop" \
  "$work/app.log" || { echo "no migrate line"; exit 1; }
echo "desktop shell data move: passed"
