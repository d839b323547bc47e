#!/usr/bin/env bash
# Installs what is missing, builds Qavix with every tool, library and test server the README uses
# (the target `programs`) and starts it; arguments go to qavix (e.g. --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
# Share compiled objects between clones of the tree (paths are made relative to the tree).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target programs
exec build/default/program/qavix "$@"
