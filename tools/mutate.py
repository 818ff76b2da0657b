#!/usr/bin/env python3
"""A mutation pass over the game and the services: single-token changes, each built and
tested on its own; a change the tests still pass is a gap in the tests.

Changes: a comparison turned (< into <=, == into != ...), + into - and back, && into ||
and back, an integer constant made one larger or smaller, a call statement dropped.
A change that does not build is not counted.

A change's tests may take as long as the unchanged tree's took in the same worker, times
LIMIT_FACTOR; past that the change counts as killed (it made something wait for ever), and
every process its tests started is ended: each build and test run is a session of its own,
and the whole session is killed.

Usage: tools/mutate.py [--sample N] [--seed S] [--jobs J] [--cores C] [--list] [FILE...]
  FILE       the sources to change (default: src/game/*.cpp src/services/*.cpp)
  --sample   try N changes drawn at random (default 0: every change)
  --seed     the draw's seed, so that a later run tries the same changes (default 1)
  --jobs     how many changes are built and tested at once (default: a third of the CPUs)
  --cores    how many processes each of them builds and tests with (default: the CPUs
             shared out among the jobs)
  --list     only print the changes
Exit status 0 when every change tried was killed, 1 when some survived, 2 for bad usage.
"""

import argparse
import concurrent.futures
import contextlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The tests on an X server of their own test the window, not the game or the services; the
# layer checks test the build.
EXCLUDED_LABEL = "x_server"
EXCLUDED_TESTS = "^Layers"
# A change's tests may take this many times as long as the unchanged tree's, and no less than
# the floor: a worker's first run and its later ones see the same load.
LIMIT_FACTOR = 3
LIMIT_FLOOR_SECONDS = 60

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


class Sessions:
    """The sessions of the builds and test runs going on, so that every process of theirs can
    be ended: on a time limit one session, on the way out all of them."""

    def __init__(self):
        self.lock = threading.Lock()
        self.running = set()
        self.closing = False

    def run(self, command, cwd, timeout=None):
        """The command's exit status; None when it ran out of time or the program is ending."""
        with self.lock:
            if self.closing:
                return None
            process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            self.running.add(process.pid)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            status = None
        finally:
            # Whatever the command left behind, a test's server or program, goes with it.
            end_session(process.pid)
            process.wait()
            with self.lock:
                self.running.discard(process.pid)
        return None if self.closing else status

    def end_all(self):
        with self.lock:
            self.closing = True
            running = list(self.running)
        for sid in running:
            end_session(sid)


@contextlib.contextmanager
def sessions_ended_on_the_way_out():
    """Ends every run at once when the program stops short (an interrupt, an unchanged tree
    that fails), before a thread pool waits for the runs of its threads."""
    try:
        yield
    except BaseException:
        SESSIONS.end_all()
        raise


def session_members(sid):
    """The live processes of a session (a zombie is dead already)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue  # ended meanwhile
        # After the name in parentheses: state, parent, process group, session.
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[3]) == sid:
            members.append(int(entry))
    return members


def end_session(sid):
    """Kills every process of the session, those that left its process group too."""
    for _ in range(50):
        members = session_members(sid)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    print(f"mutate: processes of session {sid} would not end: {session_members(sid)}",
          file=sys.stderr)


SESSIONS = Sessions()


class Worker:
    """A copy of the tree with its own build, where one change at a time is tried."""

    def __init__(self, index, scratch, cores):
        self.tree = Path(scratch) / f"tree-{index}"
        shutil.copytree(ROOT, self.tree, ignore=shutil.ignore_patterns(
            "build*", ".git", "*.orig", "__pycache__"))
        self.build = self.tree / "build"
        SESSIONS.run(["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release",
                      "-DKLOT_BENCH=OFF"], self.tree)
        self.cores = cores
        self.limit = None
        if not self.make():
            raise SystemExit(f"mutate: the unchanged tree does not build in {self.tree}")
        started = time.monotonic()
        if not self.tests_pass():
            raise SystemExit(f"mutate: the unchanged tree fails its tests in {self.tree} "
                             f"(ctest --test-dir build {' '.join(self.test_options())})")
        self.limit = max(LIMIT_FLOOR_SECONDS, LIMIT_FACTOR * (time.monotonic() - started))

    def make(self):
        return SESSIONS.run(["cmake", "--build", "build", "-j", str(self.cores)],
                            self.tree) == 0

    def test_options(self):
        return ["-j", str(self.cores), "--stop-on-failure", "-LE", EXCLUDED_LABEL,
                "-E", EXCLUDED_TESTS]

    def tests_pass(self):
        # Out of time (None) counts as failed: a change that makes the game loop for ever.
        return SESSIONS.run(["ctest", "--test-dir", "build"] + self.test_options(), self.tree,
                            timeout=self.limit) == 0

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
    parser.add_argument("--cores", type=int, default=0)
    parser.add_argument("--list", action="store_true")
    try:
        args = parser.parse_args()
    except SystemExit:
        sys.exit(2)
    if args.jobs < 1 or args.cores < 0 or args.sample < 0:
        print("mutate: --jobs must be at least 1, --cores and --sample at least 0",
              file=sys.stderr)
        sys.exit(2)
    cores = args.cores or max(1, (os.cpu_count() or 1) // args.jobs)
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
    print(f"mutate: {len(changes)} of {total} changes, {args.jobs} at a time, "
          f"{cores} processes each", flush=True)
    return try_changes(changes, args.jobs, cores)


def try_changes(changes, jobs, cores):
    with tempfile.TemporaryDirectory(prefix="klot-mutate-") as scratch:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool, \
                sessions_ended_on_the_way_out():
            workers = list(pool.map(lambda i: Worker(i, scratch, cores), range(jobs)))
        free = list(workers)
        results = {}

        def attempt(change):
            worker = free.pop()
            try:
                return change, worker.try_change(change)
            finally:
                free.append(worker)

        with concurrent.futures.ThreadPoolExecutor(jobs) as pool, \
                sessions_ended_on_the_way_out():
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
