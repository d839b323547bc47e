#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (what CI runs), then builds the
# threaded layers (event loop, IPC, components, sockets, stream feed) again under the address and
# undefined-behaviour sanitizers and runs their tests there too, and the stream feed's host tests
# (controls on several threads) once more under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Share compiled objects between clones of the tree (paths are made relative to the tree).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"

threaded=(platform streamfeed tradecore tradeapi)
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers --target "${threaded[@]/%//all}"
export LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp"
for dir in "${threaded[@]}"; do
  ctest --test-dir "build/sanitizers/$dir" --output-on-failure -j2 --timeout 600 "$@"
done

cmake --preset tsan >/dev/null
cmake --build --preset tsan --target pavondo_host_itest
ctest --test-dir build/tsan/streamfeed/library --output-on-failure --timeout 600 "$@"
