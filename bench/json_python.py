#!/usr/bin/env python3
"""Times Python's json.loads on the documents of the JSON benchmark and sets
the figures beside the C++ ones measured in the same run.

Usage: bench/json_python.py [--bench build/bench/bench/drova_bench] [--seconds 2]

The C++ benchmark binary writes its documents (--dump-json-docs), so both sides
read the same bytes; json.loads gets bytes, as the C++ parser does.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = {"chat_completion": "chat_completion.json", "stream_chunk": "stream_chunk.json"}


def time_loads(data: bytes, seconds: float) -> float:
    """Best throughput of json.loads in bytes per second over several rounds."""
    json.loads(data)
    best = 0.0
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        n = 0
        start = time.perf_counter()
        while True:
            json.loads(data)
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed > 0.1:
                break
        best = max(best, n * len(data) / elapsed)
    return best


def cpp_figures(bench: str, seconds: float) -> dict:
    out = subprocess.run(
        [bench, "--benchmark_format=json", f"--benchmark_min_time={seconds / 4}",
         "--benchmark_filter=BM_ParseValue|BM_DecodeRecordFromText"],
        check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        road = "value" if b["name"].startswith("BM_ParseValue") else "record"
        figures[(road, b["label"])] = b["bytes_per_second"]
    return figures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "bench", "drova_bench"))
    parser.add_argument("--seconds", type=float, default=2.0)
    args = parser.parse_args()
    if not os.path.exists(args.bench):
        print(f"no benchmark binary at {args.bench}: cmake --preset bench && cmake --build --preset bench",
              file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.bench, f"--dump-json-docs={tmp}"], check=True)
        data = {label: open(os.path.join(tmp, name), "rb").read() for label, name in DOCS.items()}
    python = {label: time_loads(d, args.seconds) for label, d in data.items()}
    cpp = cpp_figures(args.bench, args.seconds)
    print(f"{'document':<16} {'bytes':>9} {'python MB/s':>12} {'value MB/s':>11} {'x':>6} {'record MB/s':>12} {'x':>6}")
    for label, d in data.items():
        py = python[label]
        value = cpp[("value", label)]
        record = cpp[("record", label)]
        print(f"{label:<16} {len(d):>9} {py / 1e6:>12.1f} {value / 1e6:>11.1f} {value / py:>6.2f} "
              f"{record / 1e6:>12.1f} {record / py:>6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
