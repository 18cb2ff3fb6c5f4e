#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON (medians of its repetitions) and the
process figures ("key value" lines; a key given several times counts by its median).

    table.py MICRO_JSON RESULTS_FILE
"""
import json
import re
import statistics
import sys

micro_path, results_path = sys.argv[1], sys.argv[2]

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
micro = {}
for b in json.load(open(micro_path))["benchmarks"]:
    if b.get("error_occurred"):
        continue
    milliseconds = b["real_time"] * UNIT[b["time_unit"]]
    # A benchmark with a fixed count of iterations, or timing itself, carries that in its name.
    name = re.sub(r"/(iterations:\d+|manual_time)", "", b["run_name"])
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") == "median":
            micro[name] = milliseconds
    else:
        micro.setdefault(name, milliseconds)

values = {}
for line in open(results_path):
    parts = line.split()
    if len(parts) == 2:
        try:
            values.setdefault(parts[0], []).append(float(parts[1]))
        except ValueError:
            pass
proc = {key: statistics.median(v) for key, v in values.items()}

rows = []


def row(figure, ours, baseline, ratio, target, ok):
    rows.append((figure, ours, baseline, ratio, target, "n/a" if ok is None else ("pass" if ok else "FAIL")))


def ms(value):
    return "-" if value is None else (f"{value:.3f} ms" if value < 1 else f"{value:.1f} ms")


def get(mapping, key):
    return mapping.get(key)


floor, decode = get(micro, "BM_GraphQLJsonParseFloor"), get(micro, "BM_GraphQLDecodeBatch")
if floor and decode:
    row("GraphQL decode, 20 repos x 20 deployments", ms(decode), ms(floor) + " (fromJson)", f"{decode / floor:.2f}x",
        "-", None)  # decoded on a worker once a pass: no budget of its own

for name, label in [("BM_MonitorMergeFull", "merge + filteredAndSorted, full refresh"),
                    ("BM_MonitorMergeActiveOnly", "merge + filteredAndSorted, active-only")]:
    value = get(micro, f"{name}/20000")
    if value:
        row(f"{label}, 20,000", ms(value), "-", "-", "-", None)  # on a worker

parse = get(micro, "BM_CacheJsonParseFloor/20000")
for name, label, budget in [("BM_CacheSave", "cache write", 60), ("BM_CacheLoad", "cache read", 100)]:
    value = get(micro, f"{name}/20000")
    if value:
        row(f"{label}, 20,000", ms(value), (ms(parse) + " (fromJson)") if parse else "-",
            f"{value / parse:.2f}x" if parse else "-", f"<= {budget} ms", value <= budget)

refresh, pages = get(micro, "BM_InstallationRefresh/10000"), get(micro, "BM_InstallationPagesDecode/10000")
own = get(micro, "BM_InstallationStoreOwnWork/10000")
if refresh and pages:
    row("installation refresh, 10,000 repos / 5 ids", ms(refresh), ms(pages) + " (page decode)",
        f"{refresh / pages:.2f}x", "-", None)
if own is not None:
    # Refresh less page decode, timed in pairs: the difference of the two medians above is noise.
    row("  of which merge, sort, publish", ms(own), "-", "-", "< 20 ms", own < 20)

def per_item(name, sizes):
    times = [get(micro, f"{name}/{n}") for n in sizes]
    return [t * 1e6 / n for t, n in zip(times, sizes)] if all(times) else None  # ns per item


def costs_text(costs):
    return " / ".join(f"{c:,.0f}" for c in costs) + " ns"


# The monitor's lists leave the CPU caches between 2,000 and 20,000 snapshots, and then every pass
# over them costs more per item, whatever it does. Their growth is judged against the growth of
# the floor, a plain copy and free of the same list measured in the same run.
floor_costs = per_item("BM_ListCopyFloor", (200, 2000, 20000))
for name, label in [("BM_MonitorMergeFull", "monitor merge, full"),
                    ("BM_MonitorMergeActiveOnly", "monitor merge, active-only")]:
    costs = per_item(name, (200, 2000, 20000))
    if costs and floor_costs:
        growth, floor_growth = costs[2] / costs[0], floor_costs[2] / floor_costs[0]
        row(f"{label} per item at 200/2,000/20,000", f"{costs_text(costs)}, {growth:.2f}x",
            f"floor {costs_text(floor_costs)}, {floor_growth:.2f}x", f"{growth / floor_growth:.2f}x",
            "-", None)  # shown for the growth per item; the list steps run on a worker

for name, sizes, label in [("BM_CacheRoundTrip", (200, 2000, 20000), "cache round trip"),
                           ("BM_InstallationRefresh", (100, 1000, 10000), "installation refresh"),
                           ("BM_InstallationStoreOwnWork", (100, 1000, 10000), "installation merge, sort, publish")]:
    costs = per_item(name, sizes)
    if costs:
        row(f"{label} per item at {sizes[0]:,}/{sizes[1]:,}/{sizes[2]:,}", costs_text(costs), "-",
            f"{costs[2] / costs[0]:.2f}x", "linear (<= 2x)", costs[2] / costs[0] <= 2)

app, bare = proc.get("startup_app_ms"), proc.get("startup_bare_ms")
if app and bare:
    row("start-up to first paint, 1,000 cached", ms(app), ms(bare) + " (bare window)", f"{app / bare:.2f}x",
        "<= 2x", app / bare <= 2)

rss10, rss1000, tray = proc.get("rss_kb_pass_10"), proc.get("rss_kb_pass_1000"), proc.get("bare_offscreen_rss_kb")
if rss1000 and tray:
    row("RSS after 1,000 passes, 1,000 deployments", f"{rss1000 / 1024:.1f} MiB", f"{tray / 1024:.1f} MiB (bare tray)",
        f"{rss1000 / tray:.2f}x", "<= 1.5x", rss1000 / tray <= 1.5)
rss100 = proc.get("rss_kb_pass_100")
if rss100 and rss1000:
    # Flat once warm: the first passes still fill the heap, the caches and the lists' spare room.
    row("RSS pass 1,000 against pass 100", f"{rss1000 / 1024:.1f} MiB", f"{rss100 / 1024:.1f} MiB (pass 100)",
        f"{rss1000 / rss100:.3f}x", "flat (<= 1.05x)", rss1000 / rss100 <= 1.05)
if rss10 and rss1000:
    row("RSS pass 1,000 against pass 10", f"{rss1000 / 1024:.1f} MiB", f"{rss10 / 1024:.1f} MiB (pass 10)",
        f"{rss1000 / rss10:.3f}x", "-", None)

app_rss, tray_rss = proc.get("app_rss_kb"), proc.get("tray_rss_kb")
if app_rss and tray_rss:
    row("RSS of vantrel idle in a tray", f"{app_rss / 1024:.1f} MiB", f"{tray_rss / 1024:.1f} MiB (bare tray)",
        f"{app_rss / tray_rss:.2f}x", "<= 1.5x", app_rss / tray_rss <= 1.5)
base = proc.get("tray_cswitch_per_min")
ours = proc.get("appoff_cswitch_per_min")
if ours is not None and base is not None:
    # With no account only timers can wake us: the 5-second pass allows 12 a minute.
    row("idle wake-ups per minute, no account", f"{ours:.0f}", f"{base:.0f} (bare tray)", f"+{ours - base:.0f}",
        "<= +12 (5 s pass)", ours - base <= 12)
ours = proc.get("app_cswitch_per_min")
if ours is not None and base is not None:
    # Connected, the network I/O of two full refreshes a minute comes on top; no target of its own.
    row("idle wake-ups per minute, connected, 1,000 deployments", f"{ours:.0f}", f"{base:.0f} (bare tray)",
        f"+{ours - base:.0f}", "-", None)

cpu100, cpu1000 = proc.get("cpu100_cpu_ms_per_refresh"), proc.get("cpu1000_cpu_ms_per_refresh")
if cpu100:
    row("CPU per full refresh, 100 repos", ms(cpu100), "-", "-", "-", None)
if cpu100 and cpu1000:
    row("CPU per full refresh, 1,000 repos", ms(cpu1000), ms(cpu100 * 10) + " (10x 100 repos)",
        f"{cpu1000 / (cpu100 * 10):.2f}x", "linear (<= 1.5x)", cpu1000 / (cpu100 * 10) <= 1.5)

# The hour as polled against GitHub's real 5,000 points. Baseline: the fixed schedule (120 full
# refreshes of one point per 20 repositories, 600 active-only ones of a point when one runs).
for n, gap_target in [(100, 30), (1000, 60), (5000, 300)]:
    for running, label in [(0, "none running"), (1, "one running")]:
        points = proc.get(f"schedule_{n}_{running}_graphql_points_per_hour")
        gap = proc.get(f"schedule_{n}_{running}_longest_gap_s")
        paused = proc.get(f"schedule_{n}_{running}_rate_limited")
        if points is None:
            continue
        expected = 120 * -(-n // 20) + 600 * running
        if n <= 100:
            target, ok = "= the schedule", points == expected
        else:
            target, ok = "<= 4,000, never paused", points <= 4000 and not paused
        row(f"GraphQL points per hour, {n:,} repos, {label}", f"{points:.0f}", f"{expected} (schedule)",
            f"{points / expected:.2f}x", target, ok)
        if gap is not None:
            row(f"  longest gap between refreshes of one repo", f"{gap:.0f} s", "30 s (schedule)",
                f"{gap / 30:.2f}x", f"<= {gap_target} s", gap <= gap_target)

written, file_kb = proc.get("writes_written_kb_per_hour"), proc.get("writes_cache_file_kb")
if written is not None and file_kb:
    # Baseline: the cache file written after every pass, as each fetch did before.
    every_pass = file_kb * 720
    row("disk writes per hour, 10,000 deployments, one running", f"{written / 1024:.1f} MB",
        f"{every_pass / 1024:,.0f} MB (every pass)", f"{written / every_pass:.4f}x", "<= 5 MB", written <= 5 * 1024)

headers = ("figure", "ours", "baseline", "ratio", "target", "result")
widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(6)]
for i, r in enumerate([headers] + rows):
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
