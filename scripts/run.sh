#!/usr/bin/env bash
# Installs what is missing, builds Qavix with every program and library the README uses (tools,
# test servers and stand-ins), and starts Qavix; arguments go to qavix (e.g. --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
# Share compiled objects between clones of the tree (paths are made relative to the tree).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/bootstrap.sh
cmake --preset default >/dev/null
wanted=(qavix qavix_screenshot qavix-regsvr qavix-com qavix-dde qavix-msg
        pavondo pavondo-watch pavondo-view pavondo-quote-server
        halvex qavix_orvane_standin qavix_taipan_standin qavix-test-tws qavix-amibroker-plugin
        dravel kestrix dravel-test-client qavix-trade-server)
# Only the targets this build has (the window tools need Qt; a library may not be part yet).
known=$(cmake --build --preset default --target help | sed -n 's/^\([^: ]*\): .*/\1/p')
targets=()
for t in "${wanted[@]}"; do
  grep -qx -- "$t" <<<"$known" && targets+=("$t")
done
cmake --build --preset default --target "${targets[@]}"
exec build/default/program/qavix "$@"
