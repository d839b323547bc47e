#!/usr/bin/env bash
# The layer check passes on the tree and fails on an include that points up (a planted one).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/check_layers.py" "$here/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/platform/loop" "$tmp/feeds/model" "$tmp/feeds/ui" "$tmp/testing/program"
echo '#include "feeds/model/host.h"' > "$tmp/platform/loop/clock.h"      # up: fails
echo '#include "platform/loop/clock.h"' > "$tmp/feeds/model/host.h"      # down: passes
echo '#include "testing/program/p.h"' > "$tmp/feeds/ui/screen_test.cpp"  # a test and its peer
echo '#include "testing/program/p.h"' > "$tmp/feeds/ui/screen.cpp"       # product code: fails
git -C "$tmp" init -q
if out=$(python3 "$here/check_layers.py" "$tmp"); then
  echo "check_layers_test: the planted includes were not found"; exit 1
fi
grep -q '^platform/loop/clock.h:1:' <<<"$out"
grep -q '^feeds/ui/screen.cpp:1:' <<<"$out"
[ "$(grep -c ': .* includes ' <<<"$out")" -eq 2 ]
echo "check_layers_test: passed"
