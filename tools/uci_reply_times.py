#!/usr/bin/env python3
"""How fast the engine in UCI mode answers "isready" and "stop" while it
searches: the figures behind the promise that a GUI never waits on it.

Each try sets up a position, starts "go infinite", waits a random moment
into the search, sends "isready" and times the "readyok", waits again,
sends "stop" and times the "bestmove"; it also times the first info line
after each "go", the run's first search apart from the later ones (the
first must not wait for the system to map the engine's tables). Prints the
median and the worst of each over all tries (default 100). Run it on a quiet machine for
figures worth quoting; it is a measurement, not a test.

Usage: tools/uci_reply_times.py [--tries N] ENGINE [ARG...]
   e.g. tools/uci_reply_times.py build/engine
"""

import argparse
import os
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

POSITIONS = [
    "startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
    "fen r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
]


class Engine:
    def __init__(self, command, cwd):
        self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pending = b""

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def wait_for(self, prefix, timeout=30.0):
        """Seconds until a line starting with prefix arrives."""
        start = time.monotonic()
        fd = self.process.stdout.fileno()
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.decode(errors="replace").startswith(prefix):
                    return time.monotonic() - start
            left = timeout - (time.monotonic() - start)
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError(f"no {prefix!r} within {timeout} s")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise EOFError("the engine ended")
            self.pending += chunk


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tries", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("command", nargs="+", help="the engine and its arguments")
    args = parser.parse_args()
    random.seed(args.seed)
    # A copy of its own, so that the learn file it writes lands there.
    work = tempfile.mkdtemp(prefix="vintrel-reply-")
    program = os.path.join(work, os.path.basename(args.command[0]))
    shutil.copy2(args.command[0], program)
    engine = Engine([program] + args.command[1:], work)
    ready, stop, first_line = [], [], []
    try:
        engine.send("uci")
        engine.wait_for("uciok")
        engine.send("setoption name OwnBook value false")
        engine.send("setoption name Learning value false")
        for i in range(args.tries):
            engine.send("position " + POSITIONS[i % len(POSITIONS)])
            engine.send("go infinite")
            first_line.append(engine.wait_for("info depth"))
            time.sleep(random.uniform(0.05, 0.3))
            engine.send("isready")
            ready.append(engine.wait_for("readyok"))
            time.sleep(random.uniform(0.02, 0.2))
            engine.send("stop")
            stop.append(engine.wait_for("bestmove"))
        engine.send("quit")
        engine.process.wait(30)
    finally:
        if engine.process.poll() is None:
            engine.process.kill()
        shutil.rmtree(work, ignore_errors=True)
    for name, times in (("isready -> readyok", ready), ("stop -> bestmove", stop)):
        ms = sorted(t * 1000 for t in times)
        print(f"{name}: median {statistics.median(ms):.2f} ms, worst {ms[-1]:.2f} ms "
              f"over {len(ms)} tries during a search")
    later = sorted(t * 1000 for t in first_line[1:])
    if later:
        print(f"go -> first info line: {first_line[0] * 1000:.2f} ms in the run's first search; "
              f"median {statistics.median(later):.2f} ms, worst {later[-1]:.2f} ms in the "
              f"{len(later)} after it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
