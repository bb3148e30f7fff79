#!/usr/bin/env python3
"""Prints each test that CTest's last run skipped, with the reason the test gave."""
import re
import sys

log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
for block in re.split(r"\n-{20,}\n\n", log):
    name = re.search(r"^\d+/\d+ Test: (.+)$", block, re.M)
    if not name or "[  SKIPPED ]" not in block:
        continue
    reason = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", block, re.S)
    text = " ".join(reason.group(1).split()) if reason else "(no reason given)"
    print(f"[kzc] skipped: {name.group(1)}: {text}", file=sys.stderr)
