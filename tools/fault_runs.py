#!/usr/bin/env python3
"""Makes one-line faults in the sources, one at a time, and runs the tests that should catch each.

A developer's tool, not part of CI. Each fault in the list is a block:

    [server/store/sqlite_store.cpp] the clean-up at start drops the valid tokens
    - DELETE FROM tokens WHERE expires <= ?
    + DELETE FROM tokens WHERE expires > ?
    ? LoginTest\\.|StoreTest\\.
    @ kzc_server_tests

"[file] what" names the file (from the repository's root) and what a user loses; "-" is text
that occurs exactly once in the file and "+" what replaces it; "?" is the CTest name filter
(ctest -R); "@" optionally names the build targets (default: the whole build). Lines starting
with "#" are comments. The file is restored after every run, whatever happens.

    tools/fault_runs.py tools/fault_list.txt [--build build/default] [--only TEXT] [--jobs 4]

Prints one line per fault: "caught" when a test failed (or the build did), "PASSED" when every
selected test passed with the fault in place, which calls for a test or an argument why the
change is one a user cannot see.
"""
import argparse
import pathlib
import signal
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def read_faults(path):
    faults, current = [], None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("["):
            file, _, what = line[1:].partition("]")
            current = {"file": file.strip(), "what": what.strip(), "line": number, "targets": []}
            faults.append(current)
        elif current is None:
            sys.exit(f"{path}:{number}: a fault starts with [file]")
        elif line[:2] in ("- ", "+ ", "? ", "@ "):
            key = {"-": "old", "+": "new", "?": "tests", "@": "targets"}[line[0]]
            current[key] = line[2:].split() if key == "targets" else line[2:]
        else:
            sys.exit(f"{path}:{number}: unknown line: {line}")
    for f in faults:
        for key in ("old", "new", "tests"):
            if key not in f:
                sys.exit(f"{path}:{f['line']}: the fault lacks its '{key}' line")
    return faults


def run(command, log):
    log.write(f"$ {' '.join(command)}\n")
    log.flush()
    return subprocess.run(command, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT).returncode


def try_fault(fault, build, jobs, log):
    source = ROOT / fault["file"]
    original = source.read_text(encoding="utf-8")
    if original.count(fault["old"]) != 1:
        return f"NOT APPLIED ({original.count(fault['old'])} matches)"
    source.write_text(original.replace(fault["old"], fault["new"]), encoding="utf-8")
    try:
        targets = [a for t in fault["targets"] for a in ("--target", t)]
        if run(["cmake", "--build", str(build), *targets], log) != 0:
            return "caught (build)"
        tests = run(["ctest", "--test-dir", str(build), "-R", fault["tests"], "-j", str(jobs),
                     "--timeout", "300", "--output-on-failure", "--no-tests=error"], log)
        return "caught" if tests != 0 else "PASSED"
    finally:
        source.write_text(original, encoding="utf-8")


def stop(*_):
    raise KeyboardInterrupt  # so that the fault in place is taken out


def main():
    signal.signal(signal.SIGTERM, stop)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("list", type=pathlib.Path)
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "default")
    parser.add_argument("--only", default="", help="only the faults whose file or text contains this")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--log", type=pathlib.Path, default=pathlib.Path("fault_runs.log"))
    args = parser.parse_args()
    faults = [f for f in read_faults(args.list)
              if args.only in f["file"] or args.only in f["what"] or args.only in f["old"]]
    with args.log.open("w", encoding="utf-8") as log:
        for f in faults:
            log.write(f"\n=== {f['file']}: {f['what']}\n")
            outcome = try_fault(f, args.build, args.jobs, log)
            print(f"{outcome:<14} {f['file']}: {f['what']}", flush=True)
        # Leave the build matching the restored sources.
        run(["cmake", "--build", str(args.build)], log)


if __name__ == "__main__":
    main()
