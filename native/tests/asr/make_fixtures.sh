#!/usr/bin/env bash
# Makes the speech test data in OUT_DIR: the tiny recogniser model and espeak-ng
# phrases as raw 16 kHz mono 32-bit float files. Quick when they are up to date.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
stamp="$out/.done"
if [[ -f "$stamp" && "$stamp" -nt "$0" && "$stamp" -nt "$here/make_ctc_model.py" ]]; then
  exit 0
fi

/usr/bin/python3 "$here/make_ctc_model.py" "$out/model"

phrases=(
  "the quick brown fox jumps over the lazy dog"
  "please tell me about your last project"
  "why do you want to work here"
)
for i in "${!phrases[@]}"; do
  espeak-ng -v en-us -s 150 -w "$out/phrase$((i + 1)).wav" "${phrases[$i]}"
  sox "$out/phrase$((i + 1)).wav" -r 16000 -c 1 -e floating-point -b 32 -t raw "$out/phrase$((i + 1)).f32"
  rm -f "$out/phrase$((i + 1)).wav"
done
touch "$stamp"
