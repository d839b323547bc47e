#!/usr/bin/env python3
"""Writes a replay file of mid ticks in the German locale (decimal comma, dd.mm.yyyy):
SYMBOLS symbols over MINUTES minutes from 14.12.2026 00:00, TICKS ticks in time order.

usage: make_ticks.py FILE [TICKS] [SYMBOLS] [MINUTES]
"""
import random
import sys


def main():
    path = sys.argv[1]
    ticks = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    symbols = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    minutes = int(sys.argv[4]) if len(sys.argv) > 4 else 600
    rng = random.Random(21)
    seconds = minutes * 60
    price = [100.0 + s for s in range(symbols)]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        buf = []
        for i in range(ticks):
            second = i * seconds // ticks  # spread evenly, never going back
            s = i % symbols
            price[s] = max(1.0, price[s] + rng.choice((-0.25, 0.0, 0.25)))
            day = 14 + second // 86400
            hh, rest = divmod(second % 86400, 3600)
            mm, ss = divmod(rest, 60)
            text = ("%.2f" % price[s]).replace(".", ",")
            buf.append("S%d;M;%s;%d;%02d.12.2026;%02d:%02d:%02d\n"
                       % (s, text, 1 + i % 7, day, hh, mm, ss))
            if len(buf) >= 100_000:
                out.write("".join(buf))
                buf.clear()
        out.write("".join(buf))


if __name__ == "__main__":
    main()
