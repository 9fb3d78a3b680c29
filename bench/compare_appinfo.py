#!/usr/bin/env python3
"""Reads names and types from a layout-0x28 app-info file with python3-vdf:
steps over the records by their size field and runs vdf.binary_loads on each
record's key/value data. Prints ms=, MB/s= and apps= like bench_appinfo --time."""
import struct
import sys
import time

import vdf


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    apps = {}
    p = 8
    while p + 8 <= len(data):
        appid, size = struct.unpack_from("<II", data, p)
        if appid == 0 or size < 60 or p + 8 + size > len(data):
            break
        kv = vdf.binary_loads(data[p + 68:p + 8 + size])
        common = kv.get("appinfo", {}).get("common")
        if isinstance(common, dict) and common.get("name"):
            apps[appid] = (common["name"], common.get("type", ""))
        p += 8 + size
    return apps


def main():
    path, reps = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1
    best, apps = None, {}
    for _ in range(reps):
        start = time.perf_counter()
        apps = read(path)
        ms = (time.perf_counter() - start) * 1000
        best = ms if best is None else min(best, ms)
    with open(path, "rb") as f:
        f.seek(0, 2)
        mb = f.tell() / 1e6
    print("ms=%.1f MB/s=%.1f apps=%d" % (best, mb / (best / 1000), len(apps)))


if __name__ == "__main__":
    main()
