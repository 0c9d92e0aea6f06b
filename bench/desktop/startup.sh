#!/usr/bin/env bash
# Start-up cost of the application: time from process start to the "main" page's load and the
# memory (PSS) of the process tree with the page loaded. Run under with_xvfb.sh.
# Usage: startup.sh PATH_TO_QUORVENITH [RUNS]
set -euo pipefail
binary=$1
runs=${2:-5}
base_home=$HOME
times=()
tree_pss() {
  local pss=0 kb
  for p in $1 $(pgrep -P "$1" || true); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    pss=$((pss + ${kb:-0}))
  done
  echo $((pss / 1024))
}
for run in $(seq "$runs"); do
  # A profile of its own per run: a previous run's WebKit children may still hold the old one.
  export HOME="$base_home/run$run" XDG_DATA_HOME="$base_home/run$run/.local/share"
  export XDG_CACHE_HOME="$base_home/run$run/.cache"
  mkdir -p "$HOME"
  log="$HOME/app.log"
  start=$(date +%s%N)
  QUORVENITH_LOG="info,quorvenith_desktop_lib::shell=debug" "$binary" 2>"$log" &
  pid=$!
  until grep -q "page loaded: qv://app/index.html" "$log"; do
    kill -0 "$pid" 2>/dev/null || { echo "the application exited"; cat "$log"; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  echo "run $run: page loaded after $ms ms; PSS of the process tree $(tree_pss "$pid") MiB"
  # The overlay through the application menu (Window > Copilot Overlay), then both windows.
  xdotool key F10 Right Right Down Down Down Down Down Return
  until [[ $(grep -c "page loaded: qv://app/index.html" "$log") -ge 2 ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "the application exited"; cat "$log"; exit 1; }
    sleep 0.01
  done
  sleep 1
  echo "run $run: two windows; PSS of the process tree $(tree_pss "$pid") MiB"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "median start to page load: $median ms over $runs runs"
