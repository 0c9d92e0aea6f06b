#!/bin/sh
# Runs a command on a private Xvfb display, with its own data and cache directories.
set -u
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
read -r display <"$work/display"
if [ -z "$display" ]; then
  cat "$work/xvfb.log" >&2
  wait "$xvfb"
  rm -rf "$work"
  exit 1
fi
DISPLAY=":$display" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work" "$@"
rc=$?
kill "$xvfb"
wait "$xvfb"
rm -rf "$work"
exit "$rc"
