#!/usr/bin/env bash
# Builds the page with emscripten and tests it: the module under node
# against the native program, on the sample sources and on the largest and
# most hostile ones, then the page in headless Chromium. Needs
# emscripten, chromium, node and npm; .ci/run installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

native=${NIBL:-build/nibl}
if [ ! -x "$native" ]; then
  cmake -S . -B build > /dev/null && cmake --build build -j --target nibl
fi
export NIBL=$PWD/$native
[ "${native#/}" = "$native" ] || NIBL=$native

emcmake cmake -S . -B build-web > /dev/null
cmake --build build-web -j
(cd web && npm ci --no-audit --no-fund --loglevel=error)

node web/test/module.test.js
node web/test/service.test.js
node web/test/scale.test.js
node web/test/page.test.js
