#!/usr/bin/env python3
"""Runs one benchmark program briefly (KZC_BENCH_SMOKE=1, 1 ms per benchmark) and fails when it
exits with an error, runs no benchmark, or any benchmark reports an error. No timing is judged.

usage: bench_smoke.py PROGRAM [BENCHMARK OPTIONS...]
"""
import json
import os
import subprocess
import sys
import tempfile


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, extra = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, KZC_BENCH_SMOKE="1")
    name = os.path.basename(program)
    # The report goes to a file: some programs print their own console report.
    with tempfile.TemporaryDirectory(prefix="kzc-bench-smoke-") as folder:
        out = os.path.join(folder, "report.json")
        # Whatever the program puts in its temporary folder goes with this one.
        env["TMPDIR"] = folder
        run = subprocess.run([program, "--benchmark_min_time=0.001", f"--benchmark_out={out}",
                              "--benchmark_out_format=json", *extra], env=env)
        if run.returncode != 0:
            print(f"{name} exited with {run.returncode}", file=sys.stderr)
            return 1
        try:
            with open(out, encoding="utf-8") as f:
                report = json.load(f)
        except (OSError, json.JSONDecodeError) as e:
            print(f"{name} wrote no readable report: {e}", file=sys.stderr)
            return 1
    benchmarks = report.get("benchmarks", [])
    failed = [b for b in benchmarks if b.get("error_occurred")]
    for b in benchmarks:
        state = "FAILED: " + b.get("error_message", "") if b.get("error_occurred") else "ran"
        print(f"{b.get('name')}: {state}")
    if not benchmarks:
        print(f"{name} ran no benchmark", file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
