#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (what CI runs).
set -euo pipefail
cd "$(dirname "$0")/.."
# Share compiled objects between clones of the tree (paths are made relative to the tree).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"
