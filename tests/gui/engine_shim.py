#!/usr/bin/env python3
"""Runs a chess engine for xboard and records how it ended.

xboard reaps its engines itself and never says how they ended: an engine
that crashes just looks like a player that lost on time. This shim sits
between xboard and the engine, passes on every signal xboard sends (so the
engine meets SIGINT and SIGTERM exactly as without the shim), and appends
one line per engine run to a status file:

    pid=1234 exit=0 signals=INT*40,TERM*1
    pid=1234 signal=SEGV signals=-

With --drop WORD the shim also removes input lines whose first word is
WORD before the engine sees them (Debian's fairymax crashes now and then on
commands it does not know, such as "computer", which xboard sends before
every engine-engine game). Without --drop the engine reads xboard's pipe
directly.

With --resign-after N the shim makes the engine resign right after its Nth
move of each game (the count starts again at every "new"): the line
"resign" follows the move at once, so that the game ends while the other
engine thinks about its reply.

With --log FILE the shim writes every line the engine read (">") and
wrote ("<") to FILE, for GUIs that keep no log of their own.

Usage: engine_shim.py --status FILE [--drop WORD]... [--resign-after N] [--log FILE]
                      -- PROGRAM [ARG]...
"""

import argparse
import os
import signal
import subprocess
import sys
import threading

FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def parse_args(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--status", required=True)
    parser.add_argument("--drop", action="append", default=[])
    parser.add_argument("--resign-after", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.command and args.command[0] == "--":
        args.command = args.command[1:]
    if not args.command:
        parser.error("no engine command")
    return args


class MoveCount:
    """The engine's moves in the game under way, and the transcript."""
    def __init__(self, log_path=None):
        self.lock = threading.Lock()
        self.moves = 0
        self.log = open(log_path, "ab", buffering=0) if log_path else None

    def record(self, direction, line):
        if self.log:
            with self.lock:
                self.log.write(direction + b" " + line + b"\n")


def pass_filtered_input(child, dropped, count):
    """Copies our standard input to the engine, line by line, leaving out
    the dropped commands; closes the engine's input at our end of input.
    Each "new" starts the count of the engine's moves again."""
    pending = b""
    while True:
        chunk = os.read(0, 4096)
        pending += chunk
        *lines, pending = pending.split(b"\n")
        if not chunk and pending:
            lines.append(pending)
        for line in lines:
            count.record(b">", line)
            words = line.split()
            if words and words[0] == b"new":
                with count.lock:
                    count.moves = 0
            if words and words[0].decode("latin-1") in dropped:
                continue
            try:
                os.write(child.stdin.fileno(), line + b"\n")
            except OSError:
                return
        if not chunk:
            break
    try:
        child.stdin.close()
    except OSError:
        pass


def pass_output(child, resign_after, count):
    """Copies the engine's output to ours, with "resign" after its
    resign_after-th move of a game, in the same write."""
    pending = b""
    while True:
        chunk = os.read(child.stdout.fileno(), 4096)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        out = b""
        for line in lines:
            count.record(b"<", line)
            out += line + b"\n"
            if line.startswith(b"move "):
                with count.lock:
                    count.moves += 1
                    if count.moves == resign_after:
                        out += b"resign\n"
        os.write(1, out)
    if pending:
        os.write(1, pending)


def main(argv):
    args = parse_args(argv)
    received = {}
    child = None

    def forward(signum, _frame):
        name = signal.Signals(signum).name[3:]
        received[name] = received.get(name, 0) + 1
        if child is not None and child.poll() is None:
            os.kill(child.pid, signum)

    for sig in FORWARDED:
        signal.signal(sig, forward)
    # The engine itself starts with the default signal dispositions.
    restore = lambda: [signal.signal(s, signal.SIG_DFL) for s in FORWARDED]
    filtered = bool(args.drop) or args.resign_after > 0 or bool(args.log)
    stdin = subprocess.PIPE if filtered else None
    stdout = subprocess.PIPE if args.resign_after > 0 or args.log else None
    child = subprocess.Popen(args.command, stdin=stdin, stdout=stdout, preexec_fn=restore)
    count = MoveCount(args.log)
    if filtered:
        # xboard closes our input only after we have ended, so the copying
        # must not keep us alive once the engine is gone.
        threading.Thread(target=pass_filtered_input, args=(child, set(args.drop), count),
                         daemon=True).start()
    output = None
    if stdout:
        output = threading.Thread(target=pass_output, args=(child, args.resign_after, count),
                                  daemon=True)
        output.start()
    while True:
        try:
            code = child.wait()
            break
        except InterruptedError:
            continue
    if output:
        output.join(5)
    ending = f"exit={code}" if code >= 0 else f"signal={signal.Signals(-code).name[3:]}"
    signals = ",".join(f"{name}*{count}" for name, count in received.items()) or "-"
    with open(args.status, "a", encoding="ascii") as out:
        out.write(f"pid={child.pid} {ending} signals={signals}\n")
    # Straight out: the input thread may still sit in a read of xboard's pipe.
    os._exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
