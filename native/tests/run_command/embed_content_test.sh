#!/usr/bin/env bash
# The embedded page is regenerated when the page's content changes, and not when the
# page is merely rebuilt with the same content (new timestamps).
# Usage: embed_content_test.sh NATIVE_SOURCE_DIR
set -euo pipefail
native=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-embed.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/dist/assets"
echo '<!doctype html><script src="./assets/app.js"></script>' >"$work/dist/index.html"
echo 'console.log(1);' >"$work/dist/assets/app.js"
cmake -G Ninja -S "$native" -B "$work/build" -DQV_DIST_DIR="$work/dist" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

embeds() { ninja -C "$work/build" generated/embedded_assets.cpp | grep -c "Embedding the web page" || true; }
rebuild_same() {
  # What a page build with unchanged sources does: the same bytes, written anew.
  for f in "$work"/dist/index.html "$work"/dist/assets/app.js; do
    cp "$f" "$work/copy" && rm "$f" && cp "$work/copy" "$f"
  done
}

failures=0
check() {
  local name=$1 want=$2 got
  got=$(embeds)
  if [[ "$got" != "$want" ]]; then
    echo "FAIL $name: embedded $got times, expected $want"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "first build" 1
check "nothing changed" 0
rebuild_same
check "rebuilt with the same content" 0
echo 'console.log(2);' >"$work/dist/assets/app.js"
check "a file's content changed" 1
echo 'body{}' >"$work/dist/assets/app.css"
check "a file was added" 1
rm "$work/dist/assets/app.css"
check "a file was removed" 1
exit $((failures > 0))
