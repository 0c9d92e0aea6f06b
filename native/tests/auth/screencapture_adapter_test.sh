#!/bin/sh
# The screenshot adapter refuses other argument lists and reports failures on standard error.
adapter=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$adapter" -i -s -t jpg "$work/a.jpg" 2>"$work/err" && fail "accepted a short argument list"
grep -q "usage:" "$work/err" || fail "no usage message"
"$adapter" -x -i -s -t png "$work/a.jpg" 2>"$work/err" && fail "accepted another file type"
DISPLAY= "$adapter" -x -i -s -t jpg "$work/a.jpg" 2>"$work/err" && fail "succeeded without a display"
[ -s "$work/err" ] || fail "no message without a display"
[ -e "$work/a.jpg" ] && fail "wrote a file on failure"
echo ok
