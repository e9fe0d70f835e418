#!/usr/bin/env python3
"""Runs a peer benchmark (gfx_peer_bench, package_peer_bench) with interleaved
repetitions and prints a Markdown table of speed ratios, ours / theirs (above
1: ours is faster), from the medians of the wall-clock times.

    peer_ratios.py [--cpu-time] [--corpus DIR] [--min-time S] [--filter RE] [--each]
                   [BENCH] [REPETITIONS]

BENCH defaults to build/native/bench/gfx_peer_bench (build the `native`
preset: release flags), REPETITIONS to 21. With --cpu-time the medians of the
CPU times are compared instead: fairer on a busy machine, as every benchmark
runs on one thread (the peers are set to one thread too).

--corpus DIR hands gfx_peer_bench a picture corpus (bench/pictures/make_corpus.sh).
Its pictures, named SOURCE_WxH[_WRITER_KIND], are summed up per format, size and
kind (RGB, RGBA, palette): the total time of all of them, ours and the peer's,
and the lowest ratio of any one picture, with its name; --each also prints a
row per picture. The pictures made in memory ("in-memory_...") get a row each,
marked as such. --min-time is each benchmark's minimum time in seconds (default
0.2), --filter a regular expression for the benchmarks to run.
"""
import argparse
import json
import os
import platform
import re
import subprocess
from collections import defaultdict

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
parser = argparse.ArgumentParser()
parser.add_argument("--cpu-time", action="store_true")
parser.add_argument("--corpus")
parser.add_argument("--min-time", default="0.2")
parser.add_argument("--filter")
parser.add_argument("--each", action="store_true")
parser.add_argument("bench", nargs="?", default=os.path.join(root, "build/native/bench/gfx_peer_bench"))
parser.add_argument("reps", nargs="?", default="21")
opts = parser.parse_args()

command = [opts.bench, f"--benchmark_repetitions={opts.reps}",
           "--benchmark_enable_random_interleaving=true", f"--benchmark_min_time={opts.min_time}",
           "--benchmark_report_aggregates_only=true", "--benchmark_format=json"]
if opts.corpus:
    command.append(f"--corpus={opts.corpus}")
if opts.filter:
    command.append(f"--benchmark_filter={opts.filter}")
data = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)

# BM_<Format><Library>/<case>_median -> time in ns
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    kind, case = b["run_name"].split("/", 1)
    to_ns = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    median[(kind, case)] = b["cpu_time" if opts.cpu_time else "real_time"] * to_ns

WHAT = {"Png": "PNG", "Gif": "GIF", "Jpeg": "JPEG to BGRA", "Resample": "Lanczos3, BGRA"}
PEER = {"Libpng": "libpng", "Spng": "libspng", "Stb": "stb_image", "Giflib": "giflib",
        "Turbo": "TurboJPEG", "Vips": "libvips, default", "VipsExact": "libvips, every pixel (`gap` 0)",
        "Magick": "MagickCore", "ZlibCrc": "zlib inflate + CRC-32",
        "LibdeflateCrcSha512": "libdeflate inflate + CRC-32, SHA-512 of the package (the floor)",
        "Sodium": "libsodium"}
AIM = {("Png", "Libpng"): "1.3", ("Png", "Spng"): "1", ("Png", "Stb"): "1",
       ("Gif", "Giflib"): "1.5", ("Jpeg", "Turbo"): "0.95", ("Resample", "VipsExact"): "1"}
CORPUS_CASE = re.compile(r"(?P<source>[^_]+)_(?P<w>\d+)x(?P<h>\d+)(?:_(?P<writer>[^_]+)_(?P<kind>[^_]+))?$")

# (what, case, peer, ours, theirs) for every pair of ours and a peer's
pairs = []
for (kind, case), ours in sorted(median.items()):
    if not kind.endswith("Ours"):
        continue
    prefix = kind[:-len("Ours")]
    for (other, other_case), theirs in sorted(median.items()):
        if other_case == case and other.startswith(prefix) and other != kind:
            pairs.append((prefix[3:], case, other[len(prefix):], ours, theirs))


def row(what, case, peer, ours, theirs, speed):
    aim = AIM.get((what, peer), "")
    print(f"| {WHAT.get(what, what)} | {case} | {PEER.get(peer, peer)} | {ours / 1e6:.2f} | "
          f"{theirs / 1e6:.2f} | {speed} | {aim} |")


ctx = data["context"]
cpu = ""
try:
    with open("/proc/cpuinfo") as f:
        cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass
print(f"Machine: {cpu or platform.processor()}, {ctx['num_cpus']} CPUs at "
      f"{ctx['mhz_per_cpu']} MHz, load average {', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}; "
      f"medians of {opts.reps} interleaved repetitions, {'CPU' if opts.cpu_time else 'wall-clock'} time.")
print()
print("| What | Input | Peer | Ours (ms) | Peer (ms) | Speed, ours / peer | Aim |")
print("|---|---|---|---:|---:|---:|---|")

groups = defaultdict(list)
singles = []
for what, case, peer, ours, theirs in pairs:
    m = CORPUS_CASE.match(case)
    if case.startswith("in-memory_") or not m:
        singles.append((what, case, peer, ours, theirs))
    else:
        key = (what, int(m["w"]) * int(m["h"]), m["w"], m["h"], m["kind"] or "", peer)
        groups[key].append((case, m, ours, theirs))
for (what, _, w, h, kind, peer), files in sorted(groups.items()):
    ours, theirs = sum(f[2] for f in files), sum(f[3] for f in files)
    worst = min(files, key=lambda f: f[3] / f[2])
    sources = len({f[1]["source"] for f in files})
    writers = len({f[1]["writer"] for f in files})
    label = f"{kind.upper() if kind == 'rgba' or kind == 'rgb' else kind} {w} x {h}".strip()
    count = f"{sources} pictures" + (f" x {writers} writers" if writers > 1 else "")
    row(what, f"{label}, corpus ({count})", peer, ours, theirs,
        f"{theirs / ours:.2f} all, lowest {worst[3] / worst[2]:.2f} ({worst[0]})")
    if opts.each:
        for case, _, o, t in files:
            row(what, case, peer, o, t, f"{t / o:.2f}")
for what, case, peer, ours, theirs in singles:
    # in-memory_rgba_adam7_1920x1080 -> rgba adam7 1920 x 1080, made in memory
    label = re.sub(r"(\d+)x(\d+)", r"\1 x \2", case.split("/")[0].replace("_", " "))
    if case.startswith("in-memory_"):
        label = label[len("in-memory "):] + ", made in memory"
    if case.endswith("/process_time"):
        label += " (CPU time of the whole process)"
    row(what, label, peer, ours, theirs, f"{theirs / ours:.2f}")
