#!/usr/bin/env python3
"""Context switches per minute of every thread of a running process over a window, and its
resident memory at its start and end: "<name>_cswitch_per_min", "<name>_rss_start_kb",
"<name>_rss_kb", "<name>_threads_started" and, per thread name, "<name>_thread_<comm>" lines.

    idle.py NAME PID WARMUP_SECONDS WINDOW_SECONDS

The task list is sampled every 100 ms through the window, and every thread seen counts: one that
starts inside the window counts all its switches, one that ends counts them up to its last
sample. Only a thread that starts and ends between two samples is missed.
"""
import os
import sys
import time

name, pid, warmup, window = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
INTERVAL = 0.1


def switches():
    per_thread = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except (FileNotFoundError, ProcessLookupError):
            continue  # the thread ended between listing and reading
        count = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
        per_thread[tid] = (fields["Name"].strip(), count)
    return per_thread


def rss_kb():
    with open(f"/proc/{pid}/status") as f:
        return next(line.split()[1] for line in f if line.startswith("VmRSS:"))


time.sleep(warmup)
rss_start = rss_kb()
first = switches()  # threads alive at the start: only what they do from here counts
last = dict(first)
started = 0
start = time.monotonic()
end = start + window
while True:
    now = time.monotonic()
    if now >= end:
        break
    time.sleep(min(INTERVAL, end - now))
    for tid, seen in switches().items():
        last[tid] = seen
        if tid not in first:
            first[tid] = (seen[0], 0)  # started inside the window: all of it counts
            started += 1
elapsed = time.monotonic() - start
scale = 60.0 / elapsed
total = 0
by_name = {}
for tid, (comm, count) in last.items():
    delta = count - first[tid][1]
    total += delta
    by_name[comm] = by_name.get(comm, 0) + delta
print(f"{name}_cswitch_per_min {total * scale:.1f}")
print(f"{name}_rss_start_kb {rss_start}")
print(f"{name}_rss_kb {rss_kb()}")
print(f"{name}_threads_started {started}")
for comm, delta in sorted(by_name.items(), key=lambda item: -item[1]):
    print(f"{name}_thread_{comm.replace(' ', '_')} {delta * scale:.1f}")
