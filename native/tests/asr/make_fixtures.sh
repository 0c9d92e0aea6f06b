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

# Over a minute of speech without a pause long enough to end a segment.
sentence="so I led a small team that built a payment service and we moved it to the cloud while we kept every release on time"
long_text=""
for _ in 1 2 3 4 5 6 7 8 9 10; do long_text+="$sentence "; done
espeak-ng -v en-us -s 150 -w "$out/long.wav" "$long_text"
sox "$out/long.wav" -r 16000 -c 1 -e floating-point -b 32 -t raw "$out/long.f32"
rm -f "$out/long.wav"
touch "$stamp"
