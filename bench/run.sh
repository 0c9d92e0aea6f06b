#!/usr/bin/env bash
# Builds and runs every benchmark, then prints one table of the figures.
# Usage (repository root, as root on Debian 12): bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh >/dev/null
npm run --silent build >/dev/null
build=build/native
cmake -S native -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvenith quorvenith_e2e bare_webkit audio_bench qv_asr_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "running the audio benchmark..." >&2
"$build/bench/audio/audio_bench" >"$out/audio.txt"
echo "running the speech benchmark..." >&2
"$build/bench/asr/qv_asr_bench" >"$out/asr.txt"
echo "running the start-up benchmark..." >&2
native/tests/desktop/with_xvfb.sh bench/desktop/startup.sh "$build/quorvenith" "$build/bench/desktop/bare_webkit" dist 9 \
  >"$out/startup.txt"
node bench/web/first_render_script.mjs dist >"$out/script.txt"
echo "running the overlay benchmark..." >&2
python3 bench/desktop/overlay.py --app "$build/tests/e2e/app/quorvenith_e2e" --repo . \
  >"$out/overlay.txt"

# The resampler rows end in: Msamples/s, x realtime, vs ours, stop-band dB, 7 kHz dB, 7.99k dB.
from_end() { awk -v key="$1" -v back="$2" 'index($0, key) == 1 { print $(NF - back); exit }' "$out/audio.txt"; }

ours_ms=$(from_end "ours:" 5)
soxr_ratio=$(from_end "soxr MQ" 3)
ours_vs_soxr=$(awk -v r="$soxr_ratio" 'BEGIN { printf "%.2f", 1 / r }')
ours_sb=$(from_end "ours:" 2)
soxr_sb=$(from_end "soxr MQ" 2)
road=$(grep -m1 "forward_samples" "$out/audio.txt" | awk '{print $(NF-1)}')
rtf=$(grep -m1 "real-time factor" "$out/asr.txt" | sed -E 's/.*median ([0-9.]+).*/\1/')
latency=$(grep -m1 "end-of-speech latency" "$out/asr.txt" | sed -E 's/.*median ([0-9]+) ms.*/\1/')
startup=$(grep -m1 "median start to first render" "$out/startup.txt" | sed -E 's/.*application ([0-9]+) ms, bare WebKitGTK ([0-9]+) ms.*/\1 ms \/ \2 ms/')
ratio=$(grep -m1 "start-up ratio" "$out/startup.txt" | awk '{print $NF}')
median_pss() { grep "$1" "$out/startup.txt" | sed -E 's/.*tree ([0-9]+) MiB/\1/' | sort -n | sed -n 5p; }
pss1=$(median_pss "application first render after")
pss2=$(median_pss "two windows")
overlay_cpu() { grep -m1 -E "$1" "$out/overlay.txt" | sed -E 's/.*: ([0-9.]+) % of one core/\1/'; }
listening_of() { grep -m1 "^listening CPU by process" "$out/overlay.txt" | sed -E "s/.*[:,] $1 ([0-9.]+) %.*/\1/"; }
streaming_at() { grep "^streaming CPU at message" "$out/overlay.txt" | sed -n "$1p" | sed -E 's/.*message ([0-9]+): ([0-9.]+) %.*/\2 % of one core at message \1/'; }
pss_growth=$(grep -m1 "^overlay PSS, paused" "$out/overlay.txt" | sed -E 's/.*growth ([-0-9.]+) MiB.*/\1/')
late_growth=$(grep -m1 "^overlay PSS growth over the last" "$out/overlay.txt" | sed -E 's/.*last ([0-9]+) answers: ([-0-9.]+) MiB.*/\2 MiB over the last \1 answers/')
script_of() { grep -m1 "$1" "$out/script.txt" | awk '{print $(NF-1)}'; }

printf '\n%-46s %s\n' "figure" "value"
printf '%-46s %s\n' "----------------------------------------------" "------------------------------"
printf '%-46s %s\n' "resampler throughput (ours)" "$ours_ms Msamples/s"
printf '%-46s %s\n' "resampler throughput, ours / libsoxr MQ" "$ours_vs_soxr (same run)"
printf '%-46s %s\n' "stop-band attenuation, ours / libsoxr MQ" "$ours_sb dB / $soxr_sb dB"
printf '%-46s %s\n' "audio road CPU per second of audio" "$road us (conversion + base64 + emission)"
printf '%-46s %s\n' "pipeline real-time factor (median)" "$rtf"
printf '%-46s %s\n' "end-of-speech to transcript (median)" "$latency ms (includes the 1.0 s silence rule)"
printf '%-46s %s\n' "start-up ratio, application / bare WebKitGTK" "$ratio (first render, medians $startup, 9 alternating runs)"
printf '%-46s %s\n' "PSS of the process tree, one window (median)" "$pss1 MiB"
printf '%-46s %s\n' "PSS of the process tree, both windows (median)" "$pss2 MiB"
printf '%-46s %s\n' "first-render script, overlay" "$(script_of overlay) bytes (limit 276387)"
printf '%-46s %s\n' "first-render script, sign-in page" "$(script_of sign-in) bytes (limit 276387)"
printf '%-46s %s\n' "overlay CPU listening, no compositor" "$(overlay_cpu "^listening CPU without compositor") % of one core (target <= 2 %)"
printf '%-46s %s\n' "overlay CPU listening, compositor" "$(overlay_cpu "^listening CPU with compositor") % of one core (target <= 2 %)"
printf '%-46s %s\n' "application CPU listening, cloud path" "$(listening_of application) % of one core"
printf '%-46s %s\n' "audio server CPU listening, cloud path" "$(listening_of "audio server") % of one core"
printf '%-46s %s\n' "overlay CPU streaming 25 pieces/s, early" "$(streaming_at 1) (aim <= 25 %)"
printf '%-46s %s\n' "overlay CPU streaming 25 pieces/s, long talk" "$(streaming_at 2) (aim <= 25 %)"
printf '%-46s %s\n' "overlay CPU paused, after a long talk" "$(overlay_cpu "^paused CPU after") % of one core"
printf '%-46s %s\n' "overlay CPU streaming, compositor" "$(overlay_cpu "^streaming CPU with compositor") % of one core (aim <= 25 %)"
printf '%-46s %s\n' "overlay PSS growth over 520 answers, paused" "$pss_growth MiB (target <= 8 MiB)"
printf '%-46s %s\n' "overlay PSS growth late in a conversation" "$late_growth"
