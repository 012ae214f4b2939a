#!/usr/bin/env python3
"""Weighs a program at rest.

    rest_memory.py [--maps] PROGRAM [ARGS...]

Runs the program (which must end by itself, e.g. with
PEMVARO_EXIT_AFTER_FIRST_PAINT=1500 in its environment), reads its
/proc/PID/smaps_rollup every 20 ms and prints, as JSON, the last reading
taken before it ended: resident memory (Rss) and private dirty memory
(Private_Dirty, the pages only this process has written), in KiB.

With --maps it reads /proc/PID/smaps instead and adds "maps": the same two
figures for each mapped file (by name; "[heap]", "[anon]" and so on for the
rest), to see where the memory is.
"""
import json
import re
import subprocess
import sys
import time


def reading(pid, maps):
    try:
        with open(f"/proc/{pid}/{'smaps' if maps else 'smaps_rollup'}") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    fields = {}
    by_map = {}
    name = None
    for line in lines:
        key, _, value = line.partition(":")
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            parts = line.split()
            name = parts[5].rsplit("/", 1)[-1] if len(parts) > 5 else "[anon]"
            by_map.setdefault(name, {"rss_kib": 0, "private_dirty_kib": 0})
        elif key in ("Rss", "Private_Dirty") and value.strip():
            kib = int(value.split()[0])
            fields[key] = fields.get(key, 0) + kib
            if maps and name:
                by_map[name]["rss_kib" if key == "Rss" else "private_dirty_kib"] += kib
    if maps and fields:
        fields["maps"] = by_map
    return fields or None


def main():
    maps = sys.argv[1] == "--maps"
    proc = subprocess.Popen(sys.argv[1 + maps:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    last = None
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        now = reading(proc.pid, maps)
        # A reading taken while the process ends is cut short (whole
        # mappings already gone, which matters for the slow read of every
        # mapping): at rest the figures hold still, so a sudden drop is that.
        if now and "Rss" in now and (not last or now["Rss"] >= 0.9 * last["Rss"]):
            last = now
        time.sleep(0.02)
    if proc.poll() is None:
        proc.kill()
        sys.exit("the program did not end within 60 s")
    proc.wait()
    if not last:
        sys.exit("no reading of the program's memory")
    out = {"rss_kib": last["Rss"], "private_dirty_kib": last.get("Private_Dirty", 0)}
    if maps:
        out["maps"] = last["maps"]
    print(json.dumps(out))


if __name__ == "__main__":
    main()
