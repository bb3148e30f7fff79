#!/usr/bin/env python3
"""The dependency rule, checked from the #include lines.

Folders are layered: the vocabulary (src/platform/base) uses nothing of ours; the platform folders use
the vocabulary and each other without a cycle, and nothing above them; the controller folders stand in
the order of CONTROLLERS, each including only folders below it; programs come last. The presenter in
desktop/ includes no controller header, and headless/ no desktop header.

Arrows that break the rule today are listed in tools/layer_debt.txt with their reason. A new arrow
fails the check; so does a listed one that is gone, so the list only shrinks.

usage: check_layers.py [--root DIR] [--debt FILE]      exit 0 clean, 1 broken, 2 bad usage
       check_layers.py --self-test                     the check catches a new arrow and a stale entry
"""
import argparse
import os
import re
import sys
import tempfile

PLATFORM_BASE = "platform/base"
# Bottom first: a controller folder may include the folders before it.
CONTROLLERS = ["quality", "sound", "headset", "display", "shell", "subject", "service", "records", "flow", "measurement"]
# The composition root stands above every controller; the programs start from it.
COMPOSITION = "app"
PROGRAMS = ["desktop", "headless", "server", "tools", "native"]
# The service's own folders, bottom first; its top folder (main, the command line, the composition)
# stands above them all.
SERVICE = ["server/http", "server/store", "server/analysis", "server/api", "server/pages", "server"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_of(rel):
    """The folder a repository path belongs to, as the rule names it."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return "platform/" + parts[2] if parts[1] == "platform" else parts[1]
    if parts[0] == "server" and len(parts) > 2 and "server/" + parts[1] in SERVICE:
        return "server/" + parts[1]
    return parts[0]


def arrows(root):
    """(from folder, to folder) -> sorted list of 'file -> included file'."""
    found = {}
    for top in ["src"] + PROGRAMS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                source = unit_of(rel)
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
                    for line in text:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = next((base + m.group(1) for base in ("src/", "")
                                       if os.path.isfile(os.path.join(root, base + m.group(1)))), None)
                        if target is None:
                            continue
                        dest = unit_of(target)
                        if dest != source:
                            found.setdefault((source, dest), set()).add(f"{rel} -> {target}")
    return {k: sorted(v) for k, v in found.items()}


def rank(unit):
    if unit == PLATFORM_BASE:
        return 0
    if unit.startswith("platform/"):
        return 1
    if unit in CONTROLLERS:
        return 2 + CONTROLLERS.index(unit)
    if unit == COMPOSITION:
        return 2 + len(CONTROLLERS)
    return 3 + len(CONTROLLERS)


def platform_cycles(graph):
    """Arrows among platform folders that close a cycle."""
    edges = {}
    for (a, b) in graph:
        if a.startswith("platform/") and b.startswith("platform/"):
            edges.setdefault(a, set()).add(b)

    def reaches(start, goal):
        seen, todo = set(), [start]
        while todo:
            node = todo.pop()
            if node == goal:
                return True
            if node not in seen:
                seen.add(node)
                todo.extend(edges.get(node, ()))
        return False

    return {(a, b) for a in edges for b in edges[a] if reaches(b, a)}


def broken(graph):
    """The arrows the rule forbids, each with why."""
    out = {}
    cycles = platform_cycles(graph)
    for (a, b) in graph:
        why = None
        if a in SERVICE and b in SERVICE:
            if SERVICE.index(b) > SERVICE.index(a):
                why = "an arrow back up inside the service"
        elif a == PLATFORM_BASE:
            why = "the vocabulary includes nothing of ours"
        elif (b in PROGRAMS or b in SERVICE) and a not in PROGRAMS and a not in SERVICE:
            why = "only programs include programs"
        elif a == "headless" and b == "desktop":
            why = "headless reaches no desktop header"
        elif a == "desktop" and b in CONTROLLERS:
            why = "the presenter includes no controller header"
        elif a in PROGRAMS or a in SERVICE:
            why = None
        elif rank(b) > rank(a):
            why = "an arrow back up"
        elif (a, b) in cycles:
            why = "a cycle among platform folders"
        if why:
            out[(a, b)] = why
    return out


def read_debt(path):
    debt = set()
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"(\S+)\s*->\s*(\S+)", line)
            if not m:
                sys.exit(f"check_layers: {path}:{number}: expected 'FOLDER -> FOLDER'")
            debt.add((m.group(1), m.group(2)))
    return debt


def check(root, debt_path):
    graph = arrows(root)
    bad = broken(graph)
    debt = read_debt(debt_path) if os.path.exists(debt_path) else set()
    failures = []
    for pair in sorted(set(bad) - debt):
        failures.append(f"{pair[0]} -> {pair[1]}: {bad[pair]}")
        failures.extend(f"    {line}" for line in graph[pair])
    for pair in sorted(debt - set(bad)):
        failures.append(f"{pair[0]} -> {pair[1]} is listed in {os.path.relpath(debt_path, root)} "
                        "but no longer breaks the rule: take it off the list")
    for line in failures:
        print(f"check_layers: {line}", file=sys.stderr)
    back = sum(1 for p in bad if bad[p] == "an arrow back up")
    print(f"check_layers: {len(graph)} arrows between folders, {len(bad)} against the rule "
          f"({back} back up), {len(debt)} listed as debt", file=sys.stderr)
    return 1 if failures else 0


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        write("src/platform/base/result.h", "")
        write("src/quality/rate.h", '#include "platform/base/result.h"\n')
        write("src/records/writer.h", '#include "quality/rate.h"\n')
        debt = os.path.join(root, "debt.txt")
        write("debt.txt", "")
        ok = check(root, debt) == 0
        write("src/quality/rate.h", '#include "records/writer.h"\n')  # back up
        caught_new = check(root, debt) == 1
        write("debt.txt", "quality -> records  # listed\n")
        listed = check(root, debt) == 0
        write("src/quality/rate.h", "")
        caught_stale = check(root, debt) == 1
        write("desktop/strip.h", '#include "quality/rate.h"\n')
        write("debt.txt", "")
        caught_presenter = check(root, debt) == 1
        os.remove(os.path.join(root, "desktop/strip.h"))
        write("server/http/server.h", '#include "server/api/login.h"\n')
        write("server/api/login.h", "")
        caught_service = check(root, debt) == 1
    results = [ok, caught_new, listed, caught_stale, caught_presenter, caught_service]
    print("check_layers self-test:", "passed" if all(results) else f"FAILED {results}", file=sys.stderr)
    return 0 if all(results) else 1


def main():
    parser = argparse.ArgumentParser(description="Checks the folders' dependency rule from the includes.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--debt", help="the listed arrows (default: tools/layer_debt.txt under the root)")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    return check(args.root, args.debt or os.path.join(args.root, "tools", "layer_debt.txt"))


if __name__ == "__main__":
    sys.exit(main())
