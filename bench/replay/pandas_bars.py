#!/usr/bin/env python3
"""A trader's script doing what `qavix replay` does with a tick file: read the ticks, resample
them to one-minute OHLCV bars per symbol and write each symbol's bars into a SQLite table.

usage: pandas_bars.py TICKFILE DBFILE
"""
import sqlite3
import sys

import pandas as pd


def main():
    ticks = pd.read_csv(sys.argv[1], sep=";", header=None, decimal=",",
                        names=["symbol", "side", "price", "volume", "date", "time"])
    ticks.index = pd.to_datetime(ticks["date"] + " " + ticks["time"], format="%d.%m.%Y %H:%M:%S")
    rows = 0
    with sqlite3.connect(sys.argv[2]) as db:
        for symbol, group in ticks.groupby("symbol"):
            bars = group["price"].resample("1min").ohlc()
            bars["volume"] = group["volume"].resample("1min").sum()
            bars = bars.dropna()
            bars.index = (bars.index.astype("int64") // 60_000_000_000).rename("Minutes")
            bars.to_sql(symbol, db, if_exists="replace")
            rows += len(bars)
    print("bars written:", rows)


if __name__ == "__main__":
    main()
