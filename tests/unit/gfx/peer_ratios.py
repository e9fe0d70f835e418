#!/usr/bin/env python3
"""Runs a peer benchmark (gfx_peer_bench, package_peer_bench) with interleaved
repetitions and prints a Markdown table of speed ratios, ours / theirs (above
1: ours is faster), from the medians of the wall-clock times.

    peer_ratios.py [--cpu-time] [BENCH] [REPETITIONS]

BENCH defaults to build/native/tests/gfx_peer_bench (build the `native`
preset: release flags), REPETITIONS to 21. With --cpu-time the medians of the
CPU times are compared instead: fairer on a busy machine, as every benchmark
runs on one thread (the peers are set to one thread too).
"""
import json
import os
import platform
import subprocess
import sys

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
args = sys.argv[1:]
cpu_time = "--cpu-time" in args
args = [a for a in args if a != "--cpu-time"]
bench = args[0] if len(args) > 0 else os.path.join(root, "build/native/tests/gfx_peer_bench")
reps = args[1] if len(args) > 1 else "21"

out = subprocess.run(
    [bench, f"--benchmark_repetitions={reps}", "--benchmark_enable_random_interleaving=true",
     "--benchmark_min_time=0.2", "--benchmark_report_aggregates_only=true",
     "--benchmark_format=json"],
    check=True, capture_output=True, text=True).stdout
data = json.loads(out)

# BM_<Format><Library>/<case>_median -> real time
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    kind, case = name.split("/", 1)
    to_ns = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    median[(kind, case)] = b["cpu_time" if cpu_time else "real_time"] * to_ns

rows = []
for (kind, case), ours in sorted(median.items()):
    if not kind.endswith("Ours"):
        continue
    prefix = kind[:-len("Ours")]
    for (other, other_case), theirs in sorted(median.items()):
        if other_case == case and other.startswith(prefix) and other != kind:
            peer = other[len(prefix):]
            rows.append((prefix[3:], case, peer, ours, theirs))

ctx = data["context"]
cpu = ""
try:
    with open("/proc/cpuinfo") as f:
        cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass
print(f"Machine: {cpu or platform.processor()}, {ctx['num_cpus']} CPUs at "
      f"{ctx['mhz_per_cpu']} MHz, load average {', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}; "
      f"medians of {reps} interleaved repetitions, {'CPU' if cpu_time else 'wall-clock'} time.")
print()
print("| What | Input | Peer | Ours (ms) | Peer (ms) | Ours / peer, speed |")
print("|---|---|---|---:|---:|---:|")
for what, case, peer, ours, theirs in rows:
    print(f"| {what} | {case} | {peer} | {ours / 1e6:.2f} | {theirs / 1e6:.2f} | {theirs / ours:.2f} |")
