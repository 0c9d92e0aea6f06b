#!/usr/bin/env bash
# Start-up of the application against a bare WebKitGTK window that loads the same built page:
# time from process start to the page's first render marker, alternating the two programs, and
# the memory (PSS) of the application's whole process tree once its pages have rendered.
# Run under with_xvfb.sh.
# Usage: startup.sh PATH_TO_QUORVENITH PATH_TO_BARE_WEBKIT DIST_DIR [RUNS]
set -euo pipefail
app=$1
bare=$2
dist=$3
runs=${4:-9}
base_home=$HOME

# The process and every descendant (web processes are grandchildren of the UI process).
tree() {
  echo "$1"
  local child
  for child in $(pgrep -P "$1" || true); do tree "$child"; done
}
tree_pss() {
  local pss=0 kb p
  for p in $(tree "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    pss=$((pss + ${kb:-0}))
  done
  echo $((pss / 1024))
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Runs `body` (an async function body) in window `label` through the test eval hook.
page_eval() {
  local dir=$1 label=$2 body=$3 pid=$4
  rm -f "$dir/$label.json"
  printf '%s' "$body" >"$dir/$label.js.part"
  mv "$dir/$label.js.part" "$dir/$label.js"
  until [[ -s "$dir/$label.json" ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "the application exited" >&2; exit 1; }
    sleep 0.005
  done
  cat "$dir/$label.json"
}
# The page records when it first rendered. Asking while it loads would slow what is measured (each
# question runs script in the page), so both programs first ask once it has surely rendered.
first_look_s=2
marker='const m = performance.getEntriesByName("qv-first-render")[0]; return m ? Math.round(performance.timeOrigin + m.startTime) : 0;'
wait_marker() {
  local at
  while :; do
    at=$(page_eval "$1" "$2" "$marker" "$3")
    [[ "$at" =~ ^[0-9]+$ && "$at" != 0 ]] && { echo "$at"; return; }
    sleep 0.05
  done
}

# Navigation start (ms since the epoch), then the page's response end, document parsed,
# DOMContentLoaded and first render marker in ms after navigation start.
phases_js='const n = performance.getEntriesByType("navigation")[0]; const m = performance.getEntriesByName("qv-first-render")[0]; return [performance.timeOrigin, n.responseEnd, n.domInteractive, n.domContentLoadedEventStart, m.startTime].map(Math.round).join(" ");'
# Appends one run's phases (process start to navigation, then each step of the page) to the named arrays.
record_phases() {
  local start=$1 prefix=$2 origin served parsed loaded rendered
  read -r origin served parsed loaded rendered <<<"$3"
  eval "${prefix}_launch+=($((origin - start))) ${prefix}_served+=($served)"
  eval "${prefix}_parsed+=($((parsed - served))) ${prefix}_scripts+=($((loaded - parsed))) ${prefix}_render+=($((rendered - loaded)))"
}
for who in app bare; do for phase in launch served parsed scripts render; do eval "${who}_${phase}=()"; done; done

fresh_home() {
  # A profile of its own per run: a previous run's WebKit children may still hold the old one.
  export HOME="$base_home/$1" XDG_DATA_HOME="$base_home/$1/.local/share" XDG_CACHE_HOME="$base_home/$1/.cache"
  mkdir -p "$HOME"
}

app_times=()
bare_times=()
run_app() {
  fresh_home "app$1"
  local dir="$HOME/eval" start pid at
  mkdir -p "$dir"
  start=$(now_ms)
  QUORVENITH_TEST_EVAL_DIR="$dir" "$app" 2>"$HOME/app.log" &
  pid=$!
  sleep "$first_look_s"
  at=$(wait_marker "$dir" main "$pid")
  app_times+=($((at - start)))
  record_phases "$start" app "$(page_eval "$dir" main "$phases_js" "$pid" | tr -d '"')"
  echo "run $1: application first render after $((at - start)) ms; PSS of the process tree $(tree_pss "$pid") MiB"
  page_eval "$dir" main 'await window.__QV__.invoke("open_copilot_window", {}); return 1;' "$pid" >/dev/null
  wait_marker "$dir" copilot "$pid" >/dev/null
  sleep 1
  echo "run $1: two windows; PSS of the process tree $(tree_pss "$pid") MiB"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
run_bare() {
  fresh_home "bare$1"
  local start at
  start=$(now_ms)
  local out
  out=$("$bare" "$dist" 2>/dev/null)
  at=$(awk '/first render at/ { printf "%.0f", $4 }' <<<"$out")
  bare_times+=($((at - start)))
  record_phases "$start" bare "$(awk '/^phases/ { print $2, $3, $4, $5, $6 }' <<<"$out")"
  echo "run $1: bare WebKitGTK first render after $((at - start)) ms"
}

for run in $(seq "$runs"); do
  if ((run % 2)); then run_app "$run"; run_bare "$run"; else run_bare "$run"; run_app "$run"; fi
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
app_median=$(median "${app_times[@]}")
bare_median=$(median "${bare_times[@]}")
echo "median start to first render: application $app_median ms, bare WebKitGTK $bare_median ms over $runs alternating runs"
awk -v a="$app_median" -v b="$bare_median" 'BEGIN { printf "start-up ratio application / bare: %.2f\n", a / b }'
for who in app bare; do
  line="median phases ($who, ms):"
  for phase in launch served parsed scripts render; do
    eval "values=(\"\${${who}_${phase}[@]}\")"
    line+=" $phase $(median "${values[@]}")"
  done
  echo "$line"
done
echo "(launch: process start to navigation start; served: the page's response end; parsed: the document; scripts: to DOMContentLoaded; render: to the first render marker)"
