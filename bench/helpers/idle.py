#!/usr/bin/env python3
"""Context switches per minute of every thread of a running process over a window, and its
resident memory at its start and end: "<name>_cswitch_per_min", "<name>_rss_start_kb",
"<name>_rss_kb" and, per thread name, "<name>_thread_<comm>" lines.

    idle.py NAME PID WARMUP_SECONDS WINDOW_SECONDS
"""
import os
import sys
import time

name, pid, warmup, window = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])


def switches():
    per_thread = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except FileNotFoundError:
            continue  # the thread ended between listing and reading
        count = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
        per_thread[tid] = (fields["Name"].strip(), count)
    return per_thread


def rss_kb():
    with open(f"/proc/{pid}/status") as f:
        return next(line.split()[1] for line in f if line.startswith("VmRSS:"))


time.sleep(warmup)
rss_start = rss_kb()
before = switches()
time.sleep(window)
after = switches()
scale = 60.0 / window
total = 0
by_name = {}
for tid, (comm, count) in after.items():
    delta = count - before.get(tid, (comm, 0))[1]
    total += delta
    by_name[comm] = by_name.get(comm, 0) + delta
print(f"{name}_cswitch_per_min {total * scale:.1f}")
print(f"{name}_rss_start_kb {rss_start}")
print(f"{name}_rss_kb {rss_kb()}")
for comm, delta in sorted(by_name.items(), key=lambda item: -item[1]):
    print(f"{name}_thread_{comm.replace(' ', '_')} {delta * scale:.1f}")
