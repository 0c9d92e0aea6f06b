#!/bin/sh
# Region screenshot with the system tool's arguments: -x -i -s -t jpg PATH.
# The user drags a rectangle (or clicks a window); the JPEG goes to PATH as a new file
# that only the user can read.
if [ "$#" -ne 6 ] || [ "$1" != -x ] || [ "$2" != -i ] || [ "$3" != -s ] || [ "$4" != -t ] || [ "$5" != jpg ]; then
  echo "usage: $0 -x -i -s -t jpg PATH" >&2
  exit 64
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "screencapture: no X display to capture from" >&2
  exit 1
fi
if ! command -v import >/dev/null 2>&1; then
  echo "screencapture: ImageMagick's import is not installed" >&2
  exit 69
fi
out=$6
umask 077
# import writes into a fresh private directory beside PATH, never through what is at PATH.
dir=$(mktemp -d "$(dirname -- "$out")/.quorvenith-screenshot.XXXXXX") || exit 73
trap 'rm -rf -- "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
import -silent "jpeg:$dir/shot.jpg"
status=$?
if [ -e "$dir/shot.jpg" ]; then
  # A hard link only makes a new name: it fails on anything already there, a link included.
  if ! ln -T -- "$dir/shot.jpg" "$out" 2>/dev/null; then
    echo "screencapture: $out already exists" >&2
    exit 73
  fi
fi
exit "$status"
