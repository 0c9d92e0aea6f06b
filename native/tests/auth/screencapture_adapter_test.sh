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

# With a stand-in for import, the file is new and readable by the user only.
mkdir "$work/bin"
cat >"$work/bin/import" <<'SH'
#!/bin/sh
for a; do out=$a; done
printf 'JPEG' >"${out#jpeg:}"
SH
chmod +x "$work/bin/import"
umask 022
PATH="$work/bin:$PATH" "$adapter" -x -i -s -t jpg "$work/b.jpg" 2>"$work/err" || fail "failed with import: $(cat "$work/err")"
[ "$(cat "$work/b.jpg")" = JPEG ] || fail "wrong file content"
[ "$(stat -c %a "$work/b.jpg")" = 600 ] || fail "file mode $(stat -c %a "$work/b.jpg"), not 600"
[ "$(ls -A "$work" | sort | tr '\n' ' ')" = "b.jpg bin err " ] || fail "left files behind: $(ls -A "$work")"

# Nothing at the path is written through: neither a file nor a link.
echo mine >"$work/existing"
echo theirs >"$work/target"
ln -s "$work/target" "$work/link.jpg"
for path in "$work/existing" "$work/link.jpg"; do
  PATH="$work/bin:$PATH" "$adapter" -x -i -s -t jpg "$path" 2>"$work/err" && fail "wrote over $path"
  [ -s "$work/err" ] || fail "no message for $path"
done
[ "$(cat "$work/existing")" = mine ] || fail "overwrote a file"
[ "$(cat "$work/target")" = theirs ] || fail "wrote through a link"
echo ok
