#!/usr/bin/env python3
"""End-to-end: the engine's clock under xboard at the controls most played
today, an increment (1 minute + 1 second) and sudden death (2 minutes a
game), one game each against fairymax, side by side, flag calls on.

xboard names the control with "level"; the engine must spread its clock
over the game it is told of. Fails unless each game ends by checkmate,
resignation, a draw rule or adjudication (a loss on time, an illegal move,
a crash or a stall fail it), unless the engine's clock, as xboard reports
it before each of the engine's moves, stays at a tenth of its start or
above up to move 40, and unless the engine's process ends cleanly.

Skips (exit 77) when xboard, Xvfb or fairymax is missing.
"""

import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_xboard_match as match_test  # noqa: E402
import xbmatch  # noqa: E402

OPPONENT = "fairymax"
# The controls, and whether our engine has white.
GAMES = (("1+1", True), ("2", False))
# Up to this move of ours the clock must keep a tenth of its start.
CHECKED_MOVES = 40


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--draw-moves", type=int, default=60)
    parser.add_argument("--loss-threshold", type=int, default=500)
    parser.add_argument("--artifact-dir", default=os.path.join(os.getcwd(), "artifacts"))
    parser.add_argument("--keep", action="store_true", help="keep the match directories")
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    args = parser.parse_args()
    args.stand_in = None
    return args


def check_clock(run, control, checks):
    start = int(round(control.minutes * 6000))
    floor = start / 10
    games = [g for g in xbmatch.engine_clocks(run.debug_text(), run.engine_seat) if g]
    if not games:
        checks.fail(f"{control}: no clock reading of our engine in xboard's log")
    for clocks in games:
        checked = [(n, c) for n, c in clocks if n <= CHECKED_MOVES]
        low_move, low = min(checked, key=lambda nc: nc[1])
        at40 = xbmatch.clock_at_move(clocks, CHECKED_MOVES)
        checks.note(f"{control}: our clock at its lowest {low / 100:.1f} s (move {low_move}), "
                    f"before move 40 {'-' if at40 is None else f'{at40 / 100:.1f} s'}, "
                    f"after {len(clocks)} moves {clocks[-1][1] / 100:.1f} s")
        if low < floor:
            checks.fail(f"{control}: our clock fell to {low / 100:.1f} s before move "
                        f"{low_move}, below a tenth of its {start / 100:.0f} s")


def keep_artifacts(run, artifact_dir, name):
    target = os.path.join(os.environ.get("ARTIFACT_DIR", artifact_dir), "xboard_clocks", name)
    os.makedirs(target, exist_ok=True)
    for path in (run.debug_file, run.pgn_file, run.engine_status, run.opponent_status):
        if os.path.exists(path):
            shutil.copy2(path, target)
    return target


def play(engine, book, control, engine_first, adjudication, workdir):
    run = xbmatch.play_match(engine, book, OPPONENT, 1, control, adjudication, workdir,
                             engine_first=engine_first)
    run.expected_games = 1
    return run


def main():
    args = parse_args()
    missing = match_test.missing_tools(False)
    skipped = xbmatch.missing_or_skip(missing, args.missing)
    if skipped is not None:
        return skipped
    engine = match_test.choose_engine(args)
    if not engine or not os.path.exists(engine):
        print("no engine to play (give --engine)", file=sys.stderr)
        return 2
    book = args.book or os.path.join(os.path.dirname(engine), xbmatch.BOOK_FILE)
    adjudication = xbmatch.Adjudication(args.loss_threshold, args.draw_moves)
    workdir = tempfile.mkdtemp(prefix="vintrel-clocks-")
    controls = [(xbmatch.Control.parse(tc), first) for tc, first in GAMES]
    print(f"{os.path.basename(engine)} vs {OPPONENT}: "
          f"{', '.join(str(c) for c, _ in controls)}, side by side, in {workdir}", flush=True)
    failed = False
    try:
        with concurrent.futures.ThreadPoolExecutor(len(controls)) as pool:
            futures = [pool.submit(play, engine, book, control, first, adjudication,
                                   os.path.join(workdir, f"game{i + 1}"))
                       for i, (control, first) in enumerate(controls)]
            runs = [f.result() for f in futures]
        for number, ((control, _), run) in enumerate(zip(controls, runs), 1):
            checks = match_test.Checks()
            transcript = xbmatch.read_transcript(run.debug_text(), run.engine_seat)
            match_test.check_games(run, checks, xbmatch.ENGINE_NAME)
            match_test.check_processes(run, checks, strict=True)
            match_test.check_output(transcript, checks, strict=True)
            check_clock(run, control, checks)
            print(f"{control}: game took {run.seconds:.0f} s; xboard exit status {run.xboard_code}")
            for note in checks.notes:
                print("  " + note)
            for failure in checks.failures:
                print("FAIL: " + failure)
            if checks.failures:
                failed = True
                match_test.print_log_tail(run)
                kept = keep_artifacts(run, args.artifact_dir, f"game{number}")
                print(f"debug log and game kept in {kept}")
        print("FAIL" if failed else "PASS")
        return 1 if failed else 0
    finally:
        if args.keep:
            print(f"match directories kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
