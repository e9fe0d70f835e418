#!/usr/bin/env python3
"""Writes a distribution host's access log of a fleet's day for `lumo-pack health`'s benchmark.

make_access_log.py OUT [LINES]   (default 10 000 000 lines, combined format)

20 000 café addresses; per logon a version-file fetch, now and then a package or delta download,
and the reports of that logon (outcome, started, alive, now and then a crash): about two
lines in three are reports, the kind of line that costs the most to read. Deterministic (seeded).
"""
import random
import sys

out_path = sys.argv[1]
total = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
rng = random.Random(20261218)
addresses = [f"{rng.randrange(1, 224)}.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(1, 255)}"
             for _ in range(20000)]
months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
agent = '"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/55.0.2883.87 Safari/537.36"'
written = 0
with open(out_path, "w", buffering=1 << 20) as out:
    while written < total:
        # The day's seconds, spread over the lines.
        t = written * 86400 // total
        stamp = f"[18/Dec/2026:{t // 3600:02d}:{t // 60 % 60:02d}:{t % 60:02d} +0900]"
        address = addresses[rng.randrange(len(addresses))]
        run = f"{rng.getrandbits(64):016x}"
        bucket = rng.randrange(100)
        candidate = bucket < 20
        version = "1.0.0.6" if candidate else "1.0.0.5"
        lines = [f'{address} - - {stamp} "GET /pcbang/lz_launcher.ini HTTP/1.1" 200 512 "-" {agent}']
        roll = rng.random()
        if candidate and roll < 0.3:
            lines.append(f'{address} - - {stamp} "GET /pcbang/v/1.0.0.6/delta-1.0.0.5.zip HTTP/1.1" 200 48211 "-" {agent}')
            if roll < 0.01:
                lines.append(f'{address} - - {stamp} "GET /pcbang/report?v=1&e=refused&from=1.0.0.5&to=1.0.0.6&b={bucket}&r=signature&ms=812&id={run} HTTP/1.1" 404 153 "-" {agent}')
                version = "1.0.0.5"
            else:
                lines.append(f'{address} - - {stamp} "GET /pcbang/report?v=1&e=installed&from=1.0.0.5&to=1.0.0.6&b={bucket}&r=delta&ms=2304&id={run} HTTP/1.1" 404 153 "-" {agent}')
        lines.append(f'{address} - - {stamp} "GET /pcbang/report?v=1&e=started&from={version}&b={bucket}&ms=3120&id={run} HTTP/1.1" 404 153 "-" {agent}')
        if rng.random() < (0.9 if version == "1.0.0.6" else 0.98):
            lines.append(f'{address} - - {stamp} "GET /pcbang/report?v=1&e=alive&from={version}&r=signin&ms=60000&id={run} HTTP/1.1" 404 153 "-" {agent}')
        else:
            lines.append(f'{address} - - {stamp} "GET /pcbang/report?v=1&e=crash&from={version}&r=c0000005&m=LUMOLauncher.exe&o=1a2b0&ms=512&id={run} HTTP/1.1" 404 153 "-" {agent}')
        for line in lines[: total - written]:
            out.write(line + "\n")
        written += min(len(lines), total - written)
