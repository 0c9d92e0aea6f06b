#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

echo "== web page"
npm run build

echo "== native build"
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$(nproc)"

echo "== native tests"
(cd build/native && ctest --output-on-failure -j4 --timeout 600)

echo "== web tests"
npm test

echo "== browser tests"
npm run test:browser
