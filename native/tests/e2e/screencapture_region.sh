#!/bin/sh
# Region screenshot stand-in for the end-to-end test: same arguments as the real adapter
# (-x -i -s -t jpg PATH), but a fixed region of the screen instead of waiting for a selection
# (the real tool holds the X server while the user drags, so nothing else can drive it).
if [ "$#" -ne 6 ] || [ "$1" != -x ] || [ "$2" != -i ] || [ "$3" != -s ] || [ "$4" != -t ] || [ "$5" != jpg ]; then
  echo "usage: $0 -x -i -s -t jpg PATH" >&2
  exit 64
fi
exec import -silent -window root -crop 400x300+100+100 "jpeg:$6"
