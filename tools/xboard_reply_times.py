#!/usr/bin/env python3
"""How fast the engine in xboard mode answers while it searches: the
figures behind the promise that a game the GUI ends, a "?" or a ping never
waits for the search.

Each try sets up a position in force mode, starts a search of 60 seconds
("st 60", "go"), waits for its first thinking line and a random moment
more, sends "force" and a ping and times the pong (the search stopped, no
move); then starts one again and times the move that "?" asks for; then
times a ping outside a search. Prints the median and the worst of each
over all tries (default 100). It is a measurement, not a test.

Usage: tools/xboard_reply_times.py [--tries N] ENGINE [ARG...]
   e.g. tools/xboard_reply_times.py build/engine
"""

import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

from uci_reply_times import Engine

# Out of the engine's book, so that every "go" searches.
POSITIONS = [
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
]


def start_search(engine, fen):
    for line in ("new", "force", "setboard " + fen, "st 60", "post", "go"):
        engine.send(line)
    engine.wait_for(" ")  # the first thinking line: the search runs
    time.sleep(random.uniform(0.05, 0.3))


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
    stopped, moved, pong = [], [], []
    try:
        engine.send("xboard")
        engine.send("protover 2")
        engine.wait_for("feature ping")
        for i in range(args.tries):
            fen = POSITIONS[i % len(POSITIONS)]
            start_search(engine, fen)
            engine.send("force")
            engine.send(f"ping {i}")
            stopped.append(engine.wait_for(f"pong {i}"))
            start_search(engine, fen)
            engine.send("?")
            moved.append(engine.wait_for("move "))
            engine.send(f"ping {i}")
            pong.append(engine.wait_for(f"pong {i}"))
        engine.send("quit")
        engine.process.wait(30)
    finally:
        if engine.process.poll() is None:
            engine.process.kill()
        shutil.rmtree(work, ignore_errors=True)
    for name, times in (("force -> search stopped (pong)", stopped), ("? -> move", moved),
                        ("ping -> pong outside a search", pong)):
        ms = sorted(t * 1000 for t in times)
        print(f"{name}: median {statistics.median(ms):.2f} ms, worst {ms[-1]:.2f} ms "
              f"over {len(ms)} tries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
