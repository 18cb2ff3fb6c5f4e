#!/usr/bin/env python3
"""Start-up time of programs that print "first-paint <Unix ns>" at their first complete paint
and exit (VANTREL_EXIT_AFTER_FIRST_PAINT=1). Runs the programs in turn, RUNS times each, and
prints the median milliseconds from just before exec to that paint, one "name value" line each.

    startup.py RUNS name=command [name=command ...]
"""
import os
import shlex
import statistics
import subprocess
import sys
import time

runs = int(sys.argv[1])
programs = [arg.split("=", 1) for arg in sys.argv[2:]]
env = dict(os.environ, VANTREL_EXIT_AFTER_FIRST_PAINT="1")
samples = {name: [] for name, _ in programs}
# One warm-up each, so the first measured run does not pay for a cold page cache alone.
for round_ in range(runs + 1):
    for name, command in programs:
        start = time.time_ns()
        out = subprocess.run(shlex.split(command), env=env, capture_output=True, text=True, timeout=60)
        painted = [line.split()[1] for line in out.stdout.splitlines() if line.startswith("first-paint ")]
        if not painted:
            sys.exit(f"startup.py: {name} printed no first paint (exit {out.returncode}):\n{out.stderr[-2000:]}")
        if round_ > 0:
            samples[name].append((int(painted[0]) - start) / 1e6)
for name, values in samples.items():
    print(f"{name} {statistics.median(values):.2f}")
