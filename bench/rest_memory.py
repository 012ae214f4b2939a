#!/usr/bin/env python3
"""Weighs a program at rest.

    rest_memory.py PROGRAM [ARGS...]

Runs the program (which must end by itself, e.g. with
PEMVARO_EXIT_AFTER_FIRST_PAINT=1500 in its environment), reads its
/proc/PID/smaps_rollup every 20 ms and prints, as JSON, the last reading
taken before it ended: resident memory (Rss) and private dirty memory
(Private_Dirty, the pages only this process has written), in KiB.
"""
import json
import subprocess
import sys
import time


def reading(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            lines = f.read().splitlines()[1:]
    except OSError:
        return None
    fields = {}
    for line in lines:
        key, _, value = line.partition(":")
        if value.strip():
            fields[key] = int(value.split()[0])
    return fields or None


def main():
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    last = None
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        now = reading(proc.pid)
        if now and "Rss" in now:
            last = now
        time.sleep(0.02)
    if proc.poll() is None:
        proc.kill()
        sys.exit("the program did not end within 60 s")
    proc.wait()
    if not last:
        sys.exit("no reading of the program's memory")
    print(json.dumps({"rss_kib": last["Rss"], "private_dirty_kib": last.get("Private_Dirty", 0)}))


if __name__ == "__main__":
    main()
