#!/usr/bin/env bash
# `qavix replay` of a tick file (100 symbols, 600 minutes, German locale, mid ticks) into one-minute
# bars, against the same job done by DuckDB (duckdb_bars.mjs, through its node binding, two
# threads) and by pandas (pandas_bars.py) on the same file, in the same run: RUNS rounds (default
# 3), each running the three in turn. Prints each one's wall clock and CPU seconds (user + system)
# and peak memory, the medians and the ratios of the medians of the wall clock.
#   bench/replay/replay_vs_peers.sh [TICKS [RUNS]]    (default 2,000,000 ticks, 3 rounds)
#   bench/replay/replay_vs_peers.sh --memory          qavix replay and qavix import of 1 M and
#                                                     10 M lines: the peak memory of each
# QAVIX_BIN names the program (default build/default/program/qavix). Needs python3-pandas, sqlite3,
# node and npm (the DuckDB binding is installed with npm into bench/replay/.duckdb, left out of
# git) and the locale definitions of the locales package (the German locale is built in a
# temporary folder, nothing is installed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${QAVIX_BIN:-$here/../../build/default/program/qavix}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null || true
export LOCPATH="$work/locale" LC_ALL=C QAVIX_HOME=
german=(env LC_ALL=de_DE.UTF-8)  # the locale of the tick file, for qavix only
python=/usr/bin/python3  # Debian's, with python3-pandas

# A home with feed BF: symbols S0..S99 into tables T0..T99.
new_home() {
  local home=$1
  mkdir -p "$home/feeds/BF"
  printf '[DEFAULT]\nCT=2\nSYMB=A\n' >"$home/feeds/BF/GUI.ini"
  local sql=""
  for ((s = 0; s < 100; s++)); do
    printf '[T%d]\nA=S%d\nTABLE=T%d\nPRIORITY=1\nMAXIDLE=60\n' $s $s $s
    sql+="CREATE TABLE \"T$s\" (\"Minutes\" INTEGER PRIMARY KEY NOT NULL, \"Open\" TEXT(16), \"High\" TEXT(16), \"Low\" TEXT(16), \"Close\" TEXT(16), \"Volumen\" INTEGER);"
  done >"$home/feeds/BF/symbols.ini"
  sqlite3 "$home/db.db59" "$sql"
}

# Runs a command; prints "<cpu seconds> <peak KiB> <wall seconds>".
measure() {
  /usr/bin/time -f '%U %S %M %e' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    cat "$work/err" >&2
    return 1
  }
  awk '{ printf "%.2f %d %.2f\n", $1 + $2, $3, $4 }' "$work/time"
}

if [[ ${1:-} == --memory ]]; then
  for n in 1000000 10000000; do
    "$python" "$here/make_ticks.py" "$work/ticks.txt" $n 100 $((n * 600 / 2000000))
    rm -rf "$work/home" && new_home "$work/home"
    read -r cpu kib < <(measure "${german[@]}" "$bin" replay --feed BF --home "$work/home" "$work/ticks.txt")
    echo "qavix replay, $n lines: $cpu s CPU, peak $((kib / 1024)) MiB"
    # An import file of the same number of bars: key;open;high;low;close;volume
    awk -v n=$n 'BEGIN { for (i = 0; i < n; i++) printf "%d;%d,25;%d,5;%d;%d,25;%d\n", 29000000 + i, 100 + i % 50, 101 + i % 50, 99 + i % 50, 100 + i % 50, i % 1000 }' >"$work/bars.csv"
    read -r cpu kib < <(measure "${german[@]}" "$bin" import --home "$work/home" "$work/bars.csv" BARS)
    echo "qavix import, $n lines: $cpu s CPU, peak $((kib / 1024)) MiB"
  done
  exit 0
fi

ticks=${1:-2000000}
runs=${2:-3}
duckdb_modules="$here/.duckdb"
if [[ ! -d $duckdb_modules/node_modules/@duckdb/node-api ]]; then
  npm install --no-save --no-audit --no-fund --prefix "$duckdb_modules" @duckdb/node-api >&2
fi
"$python" "$here/make_ticks.py" "$work/ticks.txt" "$ticks" 100 600
declare -A wall cpu
for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/home" && new_home "$work/home"
  read -r c k w < <(measure "${german[@]}" "$bin" replay --feed BF --home "$work/home" "$work/ticks.txt")
  qbars=$(sqlite3 "$work/home/db.db59" "$(for ((s = 0; s < 100; s++)); do printf 'SELECT COUNT(*) FROM T%d UNION ALL ' $s; done) SELECT 0" | awk '{ n += $1 } END { print n }')
  echo "round $r qavix replay: $w s wall, $c s CPU, peak $((k / 1024)) MiB, $qbars bars"
  wall[qavix]+="$w " cpu[qavix]+="$c "
  rm -f "$work/duckdb.db" "$work/duckdb.db.wal"
  read -r c k w < <(measure node "$here/duckdb_bars.mjs" "$work/ticks.txt" "$work/duckdb.db")
  echo "round $r DuckDB:       $w s wall, $c s CPU, peak $((k / 1024)) MiB, $(awk '/bars written/ { print $3 }' "$work/out") bars"
  wall[duckdb]+="$w " cpu[duckdb]+="$c "
  rm -f "$work/pandas.db"
  read -r c k w < <(measure "$python" "$here/pandas_bars.py" "$work/ticks.txt" "$work/pandas.db")
  echo "round $r pandas:       $w s wall, $c s CPU, peak $((k / 1024)) MiB, $(awk '/bars written/ { print $3 }' "$work/out") bars"
  wall[pandas]+="$w " cpu[pandas]+="$c "
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "ticks: $ticks, medians of $runs rounds"
for p in qavix duckdb pandas; do
  printf '%-7s %6s s wall, %6s s CPU\n' "$p" "$(median "${wall[$p]}")" "$(median "${cpu[$p]}")"
done
q=$(median "${wall[qavix]}")
awk -v q="$q" -v d="$(median "${wall[duckdb]}")" -v p="$(median "${wall[pandas]}")" \
  'BEGIN { printf "qavix replay is %.1f times faster than DuckDB, %.1f times faster than pandas (wall clock)\n", d / q, p / q }'
