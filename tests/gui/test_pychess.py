#!/usr/bin/env python3
"""End-to-end: two games of the engine against fairymax under PyChess's own
engine layer (Debian's pychess), one with each colour, at 40 moves in 30
seconds, with PyChess's opening book playing the first moves for both
engines, as a user's PyChess plays them. No window: pychess_match.py runs
under xvfb-run with Debian's /usr/bin/python3 and a private HOME.

Fails when a game is lost by our engine on time, by an illegal move or by
its death, when a game stalls, when the engine says done=1 more than once
(PyChess starts a new game on each) or starts a game more than once, or
when PyChess's book never set a position up for it.

Skips (exit 77) when PyChess, xvfb-run or fairymax is missing.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xbmatch  # noqa: E402

DEBIAN_PYTHON = "/usr/bin/python3"
OPPONENT = "fairymax"
# Endings that are our engine's fault when it loses by them.
OUR_FAULTS = {"WON_CALLFLAG": "on time", "WON_ADJUDICATION": "by an illegal move",
              "WHITE_ENGINE_DIED": "by its death", "BLACK_ENGINE_DIED": "by its death",
              "UNKNOWN_REASON": "for no known reason"}


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--games", type=int, default=2)
    parser.add_argument("--tc", default="40/0:30")
    parser.add_argument("--artifact-dir", default=os.path.join(os.getcwd(), "artifacts"))
    parser.add_argument("--keep", action="store_true", help="keep the game directory")
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    return parser.parse_args()


def missing_tools():
    missing = [t for t in ("xvfb-run", OPPONENT) if not xbmatch.find_tool(t)]
    has_pychess = os.access(DEBIAN_PYTHON, os.X_OK) and subprocess.run(
        [DEBIAN_PYTHON, "-c", "import gi, pychess"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, check=False).returncode == 0
    if not has_pychess:
        missing.append("pychess (for " + DEBIAN_PYTHON + ")")
    return missing


def choose_engine(args):
    if args.engine and xbmatch.cpu_has_x86_64_v3():
        return args.engine
    return args.engine_compat or args.engine


def play(engine, book, workdir, games, control):
    engine_dir = os.path.join(workdir, "engine")
    program = xbmatch.prepare_engine_dir(engine, book, engine_dir)
    home = os.path.join(workdir, "home")
    opponent_dir = os.path.join(workdir, OPPONENT)
    for directory in (home, opponent_dir):
        os.makedirs(directory, exist_ok=True)
    out = os.path.join(workdir, "games.json")
    status = os.path.join(workdir, f"{OPPONENT}-status.txt")
    command = ["xvfb-run", "-a", DEBIAN_PYTHON, os.path.join(HERE, "pychess_match.py"),
               "--engine", program, "--opponent", xbmatch.SHIM,
               "--opponent-name", OPPONENT, "--opponent-dir", opponent_dir,
               "--opponent-arg=--status", f"--opponent-arg={status}"]
    for word in xbmatch.FAIRYMAX_UNKNOWN:
        command += ["--opponent-arg=--drop", f"--opponent-arg={word}"]
    command += [f"--opponent-arg={xbmatch.find_tool(OPPONENT)}",
                "--games", str(games), "--tc", control, "--out", out]
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "DISPLAY", "PYTHON"))}
    env["HOME"] = home
    log_path = os.path.join(workdir, "pychess-output.txt")
    with open(log_path, "wb") as log:
        code = subprocess.run(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT, timeout=1200,
                              check=False).returncode
    try:
        with open(out, encoding="utf-8") as f:
            results = json.load(f)
    except (OSError, ValueError):
        results = []
    return code, results, log_path


def check_game(game, failures, notes):
    ours = game["ours"]
    line = (f"game {game['round']}: {game['white']} - {game['black']} {game['result']} "
            f"{game['reason']} after {game['plies']} plies, {game['seconds']} s; "
            f"our clock left {game['our_clock_left']} s")
    notes.append(line)
    if game["stalled"]:
        failures.append(f"{line}: the game stalled")
    if game["loser"] == ours and game["reason"] in OUR_FAULTS:
        failures.append(f"{line}: our engine lost {OUR_FAULTS[game['reason']]}")
    lines = game["our_transcript"]
    read = [text for _, direction, text in lines if direction == ">"]
    written = [text for _, direction, text in lines if direction == "<"]
    done = [text for text in written if "done=1" in text.split()]
    if len(done) != 1:
        failures.append(f"{line}: our engine said done=1 {len(done)} times")
    if read.count("new") != 1:
        failures.append(f"{line}: PyChess started {read.count('new')} games in our engine")
    if not any(text.startswith("setboard ") for text in read):
        failures.append(f"{line}: PyChess's book set no position up for our engine")
    if not any(text.startswith("move ") for text in written):
        failures.append(f"{line}: our engine never moved")


def main():
    args = parse_args()
    missing = missing_tools()
    skipped = xbmatch.missing_or_skip(missing, args.missing)
    if skipped is not None:
        return skipped
    engine = choose_engine(args)
    if not engine or not os.path.exists(engine):
        print("no engine to play (give --engine)", file=sys.stderr)
        return 2
    book = args.book or os.path.join(os.path.dirname(engine), xbmatch.BOOK_FILE)
    workdir = tempfile.mkdtemp(prefix="vintrel-pychess-")
    print(f"{os.path.basename(engine)} vs {OPPONENT} under PyChess: {args.games} games at "
          f"{args.tc}, in {workdir}", flush=True)
    try:
        code, games, log_path = play(engine, book, workdir, args.games, args.tc)
        failures, notes = [], []
        if code != 0:
            failures.append(f"pychess_match.py ended with status {code}")
        if len(games) != args.games:
            failures.append(f"{len(games)} games played, {args.games} expected")
        for game in games:
            check_game(game, failures, notes)
        for note in notes:
            print("  " + note)
        if failures:
            for failure in failures:
                print("FAIL: " + failure)
            with open(log_path, encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-30:]
            print("--- end of the script's output ---")
            for text in tail:
                print("  " + text)
            target = os.path.join(os.environ.get("ARTIFACT_DIR", args.artifact_dir), "pychess")
            os.makedirs(target, exist_ok=True)
            for path in (log_path, os.path.join(workdir, "games.json")):
                if os.path.exists(path):
                    shutil.copy2(path, target)
            print(f"games and transcripts kept in {target}")
            return 1
        print("PASS")
        return 0
    finally:
        if args.keep:
            print(f"game directory kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
