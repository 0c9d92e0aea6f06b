#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Every stage runs even when an
# earlier one failed; the results are listed at the end and any failure fails the command.
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh || exit 1

names=()
results=()
failed=0

# Runs one stage: stage NAME COMMAND [ARGS...]
stage() {
  local name=$1
  shift
  echo "== $name"
  names+=("$name")
  if "$@"; then
    results+=(ok)
  else
    results+=(FAILED)
    failed=1
  fi
}

# A stage that cannot run because one it needs failed.
not_run() {
  echo "== $1: not run ($2 failed)"
  names+=("$1")
  results+=("not run")
  failed=1
}

# Every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
native_build() {
  cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build/native -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

stage "page build" npm run build
stage "native build" native_build
if [[ ${results[-1]} == ok ]]; then
  stage "native tests" ctest --test-dir build/native --output-on-failure -j4 --timeout 600
else
  not_run "native tests" "the native build"
fi
stage "web tests" npm test
stage "browser tests" npm run test:browser

echo "== results"
for i in "${!names[@]}"; do
  printf '  %-14s %s\n' "${names[$i]}" "${results[$i]}"
done
exit "$failed"
