#!/bin/sh
# Region screenshot with the system tool's arguments: -x -i -s -t jpg PATH.
# The user drags a rectangle (or clicks a window); the JPEG goes to PATH.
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
exec import -silent "jpeg:$6"
