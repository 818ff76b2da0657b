#!/usr/bin/env python3
"""A mutation pass over the game and the services: single-token changes, each built and
tested on its own; a change the tests still pass is a gap in the tests.

Changes: a comparison turned (< into <=, == into != ...), + into - and back, && into ||
and back, an integer constant made one larger or smaller, a call statement dropped.
A change that does not build is not counted.

Usage: tools/mutate.py [--sample N] [--seed S] [--jobs J] [--list] [FILE...]
  FILE       the sources to change (default: src/game/*.cpp src/services/*.cpp)
  --sample   try N changes drawn at random (default 0: every change)
  --seed     the draw's seed, so that a later run tries the same changes (default 1)
  --jobs     how many changes are built and tested at once (default: a third of the CPUs)
  --list     only print the changes
Exit status 0 when every change tried was killed, 1 when some survived, 2 for bad usage.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The window and signal tests drive real X servers and test neither the game nor the services.
EXCLUDED_TESTS = "WindowTest|SignalTest|^Layers"
TEST_TIMEOUT_SECONDS = 120

SWAPS = {
    " < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ",
    " == ": " != ", " != ": " == ", " + ": " - ", " - ": " + ",
    " && ": " || ", " || ": " && ",
}
SWAP_PATTERN = re.compile("|".join(re.escape(k) for k in SWAPS))
# A whole integer constant: not part of a name, a float or a hexadecimal number.
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
CALL_STATEMENT = re.compile(r"^\s*(services::|game::)?[a-z_]+\(.*\);\s*$")
SKIPPED_LINE = re.compile(r"^\s*(#|//|static_assert|namespace|using|template|constexpr std::array)")


def code_part(line):
    """The line with string and character literals blanked and any comment cut off."""
    out = re.sub(r'"(\\.|[^"\\])*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', line)
    out = re.sub(r"'(\\.|[^'\\])*'", lambda m: "'" + " " * (len(m.group(0)) - 2) + "'", out)
    cut = out.find("//")
    return out if cut < 0 else out[:cut]


def changes_of(path):
    """Every change of one file: (path, line number, new line, description)."""
    lines = path.read_text().split("\n")
    found = []
    for number, line in enumerate(lines, start=1):
        if SKIPPED_LINE.match(line):
            continue
        code = code_part(line)
        for match in SWAP_PATTERN.finditer(code):
            new = line[: match.start()] + SWAPS[match.group(0)] + line[match.end():]
            found.append((path, number, new, f"'{match.group(0).strip()}' to "
                          f"'{SWAPS[match.group(0)].strip()}'"))
        for match in INTEGER.finditer(code):
            value = int(match.group(1))
            for other in (value + 1, value - 1):
                if other < 0:
                    continue
                new = line[: match.start()] + str(other) + line[match.end():]
                found.append((path, number, new, f"{value} to {other}"))
        if CALL_STATEMENT.match(code):
            found.append((path, number, "", f"dropped '{line.strip()}'"))
    return found


def run(command, cwd, timeout=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


class Worker:
    """A copy of the tree with its own build, where one change at a time is tried."""

    def __init__(self, index, scratch):
        self.tree = Path(scratch) / f"tree-{index}"
        shutil.copytree(ROOT, self.tree, ignore=shutil.ignore_patterns(
            "build*", ".git", "*.orig", "__pycache__"))
        self.build = self.tree / "build"
        run(["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release", "-DKLOT_BENCH=OFF"],
            self.tree)
        self.cores = max(1, os.cpu_count() // 3)
        if not self.make():
            raise SystemExit(f"mutate: the unchanged tree does not build in {self.tree}")
        if not self.tests_pass():
            raise SystemExit("mutate: the unchanged tree fails its tests")

    def make(self):
        return run(["cmake", "--build", "build", "-j", str(self.cores)], self.tree) == 0

    def tests_pass(self):
        try:
            return run(["ctest", "--test-dir", "build", "-j", str(self.cores),
                        "--stop-on-failure", "-E", EXCLUDED_TESTS], self.tree,
                       timeout=TEST_TIMEOUT_SECONDS) == 0
        except subprocess.TimeoutExpired:
            return False  # a change that makes the game loop for ever is found out too

    def try_change(self, change):
        path, number, new, _ = change
        copy = self.tree / path.relative_to(ROOT)
        original = copy.read_text()
        lines = original.split("\n")
        lines[number - 1] = new
        copy.write_text("\n".join(lines))
        try:
            if not self.make():
                return "stillborn"
            return "survived" if self.tests_pass() else "killed"
        finally:
            copy.write_text(original)


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("files", nargs="*")
    parser.add_argument("--sample", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 3) // 3))
    parser.add_argument("--list", action="store_true")
    try:
        args = parser.parse_args()
    except SystemExit:
        sys.exit(2)
    files = [Path(f).resolve() for f in args.files] or sorted(
        list((ROOT / "src/game").glob("*.cpp")) + list((ROOT / "src/services").glob("*.cpp")))
    for f in files:
        if not f.is_file() or ROOT not in f.parents:
            print(f"mutate: not a source file of this tree: {f}", file=sys.stderr)
            sys.exit(2)
    changes = [c for f in files for c in changes_of(f)]
    total = len(changes)
    if args.sample and args.sample < total:
        changes = random.Random(args.seed).sample(changes, args.sample)
    if args.list:
        for path, number, new, what in changes:
            print(f"{path.relative_to(ROOT)}:{number}: {what}: {new.strip()}")
        return 0
    print(f"mutate: {len(changes)} of {total} changes, {args.jobs} at a time", flush=True)
    with tempfile.TemporaryDirectory(prefix="klot-mutate-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            workers = list(pool.map(lambda i: Worker(i, scratch), range(args.jobs)))
        free = list(workers)
        results = {}

        def attempt(change):
            worker = free.pop()
            try:
                return change, worker.try_change(change)
            finally:
                free.append(worker)

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for change, outcome in pool.map(attempt, changes):
                results[outcome] = results.get(outcome, 0) + 1
                if outcome == "survived":
                    path, number, new, what = change
                    print(f"survived {path.relative_to(ROOT)}:{number}: {what}: {new.strip()}",
                          flush=True)
    killed = results.get("killed", 0)
    survived = results.get("survived", 0)
    tried = killed + survived
    rate = 100.0 * killed / tried if tried else 100.0
    print(f"mutate: {killed} killed, {survived} survived, "
          f"{results.get('stillborn', 0)} did not build; kill rate {rate:.1f} %")
    return 0 if survived == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
