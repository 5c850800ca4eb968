#!/usr/bin/env bash
# Builds the page with emscripten and tests it: the module under node
# against the native program, nibl-dis and the native language service,
# on the sample sources and files and on the largest and most hostile
# ones, then the page in headless Chromium. Needs emscripten, chromium,
# node and npm; .ci/run installs them. The page's editor and bundler come
# from web/'s lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

native=${NIBL:-build/nibl}
if [ ! -x "$native" ] || [ ! -x "$(dirname "$native")/nibl_service_json" ] ||
   [ ! -x "$(dirname "$native")/dis/nibl-dis" ]; then
  cmake -S . -B build > /dev/null && cmake --build build -j 8 --target nibl nibl_service_json nibl-dis
fi
export NIBL=$PWD/$native
[ "${native#/}" = "$native" ] || NIBL=$native

(cd web && npm ci --no-audit --no-fund --loglevel=error)
emcmake cmake -S . -B build-web > /dev/null
cmake --build build-web -j 8

node web/test/module.test.js
node web/test/dis.test.js
node web/test/service.test.js
node web/test/scale.test.js
node web/test/page.test.js
