#!/usr/bin/env bash
# Builds one libFuzzer target of the fuzz preset (address and undefined-behaviour sanitizers) and
# runs it for a while on its corpus in the tree, then merges what it found into that corpus,
# minimised. Prints one table line: target, executions, seconds, executions per second, findings.
#
#   scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer flags...]
#
# The corpus of fuzz/<area>/<name>_fuzz.cpp is fuzz/<area>/<name>_corpus/, a dictionary
# fuzz/<area>/<name>.dict is used when present. Crashes land in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [flags...]}
seconds=${2:-600}
shift $(($# > 1 ? 2 : 1))

source_file=$(ls fuzz/*/"$target".cpp 2>/dev/null | head -1)
[[ -n "$source_file" ]] || { echo "no fuzz target $target in fuzz/" >&2; exit 2; }
area=$(dirname "$source_file")
corpus="$area/${target%_fuzz}_corpus"
dict="$area/${target%_fuzz}.dict"
mkdir -p "$corpus"

[[ -d build/fuzz ]] || cmake --preset fuzz >/dev/null
nice -n 10 cmake --build build/fuzz -j2 --target "$target" >/dev/null
binary=$(find build/fuzz -type f -name "$target" -perm -u+x | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="build/fuzz/findings/$target"
mkdir -p "$findings"
flags=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
       -artifact_prefix="$findings/")
[[ -f "$dict" ]] && flags+=(-dict="$dict")

# -fork keeps going after a finding, so one run reports all it finds in its time.
set +e
nice -n 10 "$binary" "${flags[@]}" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
  "$@" "$work" "$corpus" >"$findings/run.log" 2>&1
set -e

# Minimise: the tree's corpus keeps the inputs that add coverage, nothing more.
mkdir -p "$work/merged"
nice -n 10 "$binary" -merge=1 -rss_limit_mb=2048 -timeout=20 "$work/merged" "$corpus" "$work" \
  >"$findings/merge.log" 2>&1 || true
if [[ -n "$(ls -A "$work/merged")" ]]; then
  rm -rf "$corpus" && mkdir -p "$corpus" && cp "$work/merged"/* "$corpus"/
fi

# Fork mode: the last progress line counts the executions of all jobs.
runs=$(grep -oE '^#[0-9]+' "$findings/run.log" | tail -1 | tr -d '#' || true)
took=$(grep -oE 'INFO: exiting: [0-9]+ time: [0-9]+s' "$findings/run.log" | grep -oE '[0-9]+s$' |
       tr -d s || true)
took=${took:-$seconds}
crashes=$(ls "$findings" | grep -cE '^(crash|oom|timeout|leak|slow-unit)-' || true)
echo "$target ${runs:-0} ${took}s $(( ${runs:-0} / (took > 0 ? took : 1) ))/s findings: $crashes"
