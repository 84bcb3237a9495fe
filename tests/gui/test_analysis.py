#!/usr/bin/env python3
"""End-to-end: the engine as an analyser, under two real clients.

- xboard's Analysis mode, headless: xboard starts in "Analyze File" mode
  with a short game loaded and plays its moves into the engine's analysis
  one every second, asking for "." status reports on the way, and ends the
  analysis with "exit". The debug log must show thinking lines after every
  move, stat01 answers in the protocol's form, no move and no error line
  from the engine.
- PyChess's engine layer (Debian's pychess) with the engine as its
  analyser, built as PyChess builds its hint and spy analysers and fed the
  same game move by move (pychess_analysis.py): every position PyChess
  gave time to must get analysis lines that it reads, each starting with
  a legal move.

Skips (exit 77) when xboard, Xvfb, xvfb-run or PyChess is missing. On
failure the debug log and PyChess's record go to $ARTIFACT_DIR/analysis.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xbmatch  # noqa: E402

DEBIAN_PYTHON = "/usr/bin/python3"
MOVES = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"]
GAME = """[Event "Analysis"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "?"]
[Black "?"]
[Result "*"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *
"""
STAT01 = re.compile(r"^stat01: \d+ \d+ \d+ \d+ \d+ [a-h][1-8][a-h][1-8][qrbn]?$")


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--artifact-dir", default=os.path.join(os.getcwd(), "artifacts"))
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    return parser.parse_args()


def missing_tools():
    missing = [t for t in ("xboard", "Xvfb", "xvfb-run") if not xbmatch.find_tool(t)]
    has_pychess = os.access(DEBIAN_PYTHON, os.X_OK) and subprocess.run(
        [DEBIAN_PYTHON, "-c", "import gi, pychess"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, check=False).returncode == 0
    if not has_pychess:
        missing.append("pychess (for " + DEBIAN_PYTHON + ")")
    return missing


def xboard_analysis(engine, book, workdir, failures, notes):
    engine_dir = os.path.join(workdir, "xboard-engine")
    program = xbmatch.prepare_engine_dir(engine, book, engine_dir)
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    game = os.path.join(workdir, "game.pgn")
    with open(game, "w", encoding="ascii") as f:
        f.write(GAME)
    debug = os.path.join(workdir, "xboard-debug.log")
    arguments = ["-fcp", "./" + os.path.basename(program), "-fd", engine_dir,
                 "-initialMode", "AnalyzeFile", "-loadGameFile", game, "-timeDelay", "1",
                 "-saveSettingsOnExit", "false", "-popupExitMessage", "false",
                 "-soundProgram", "", "-debugMode", "true", "-nameOfDebugFile", debug]
    # xboard stays open once the file is analysed: it is ended after it.
    with xbmatch.VirtualDisplay() as display:
        xbmatch.run_xboard(arguments, home, display.display, len(MOVES) + 12)
    with open(debug, encoding="utf-8", errors="replace") as f:
        lines = list(xbmatch.logged_lines(f.read(), "first"))
    sent = [text for direction, text in lines if direction == ">"]
    if "analyze" not in sent:
        failures.append("xboard: the engine was never asked to analyse")
        return
    # The thinking lines after each move xboard put into the analysis.
    after, current, moves = {}, None, []
    for direction, text in lines[lines.index((">", "analyze")):]:
        if direction == ">" and xbmatch.COORDINATE_MOVE.match(text):
            current = text
            moves.append(text)
            after[current] = 0
        elif direction == "<" and xbmatch.STATUS_LINE.match(text) and current:
            after[current] += 1
        elif direction == "<" and text.startswith("stat01:") and not STAT01.match(text):
            failures.append(f"xboard: a status report not in the stat01 form: {text!r}")
        elif direction == "<" and (text.startswith("move ") or text.startswith("#error")):
            failures.append(f"xboard: the engine printed {text!r} in analysis")
    stats = sum(1 for direction, text in lines if direction == "<" and text.startswith("stat01:"))
    notes.append(f"xboard: {len(moves)} moves analysed ({', '.join(f'{m}: {n} lines' for m, n in after.items())}), "
                 f"{stats} stat01 reports, {'exit' if 'exit' in sent else 'no exit'} sent")
    if moves[:len(MOVES) - 1] != MOVES[1:] and moves != MOVES:
        failures.append(f"xboard: moves put into the analysis {moves}, expected those of {MOVES}")
    for move, count in after.items():
        if count == 0:
            failures.append(f"xboard: no thinking line after {move}")
    if stats == 0:
        failures.append("xboard: no stat01 answer to '.'")


# A loaded PyChess can send "exit" in the same moment as "analyze" (its
# timer for the next move fired late). A position it gave less than this,
# in seconds, is not one the engine had time to answer.
GIVEN_TIME = 0.05


def analysis_windows(transcript):
    """Seconds from each "analyze" PyChess sent to the "exit" that ended it."""
    windows, started = [], None
    for stamp, direction, text in transcript:
        if direction != ">":
            continue
        if text == "analyze":
            started = stamp
        elif text == "exit" and started is not None:
            windows.append(stamp - started)
            started = None
    if started is not None:
        windows.append(float("inf"))
    return windows


def pychess_analysis(engine, book, workdir, failures, notes):
    engine_dir = os.path.join(workdir, "pychess-engine")
    program = xbmatch.prepare_engine_dir(engine, book, engine_dir)
    home = os.path.join(workdir, "pychess-home")
    os.makedirs(home, exist_ok=True)
    out = os.path.join(workdir, "analysis.json")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DISPLAY", "PYTHON"))}
    env["HOME"] = home
    command = ["xvfb-run", "-a", DEBIAN_PYTHON, os.path.join(HERE, "pychess_analysis.py"),
               "--engine", program, "--out", out, "--moves", *MOVES]
    log_path = os.path.join(workdir, "pychess-output.txt")
    with open(log_path, "wb") as log:
        subprocess.run(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=log,
                       stderr=subprocess.STDOUT, timeout=300, check=False)
    try:
        with open(out, encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError):
        failures.append("PyChess: the analysis script wrote no record")
        return
    by_ply = record["lines"]
    notes.append("PyChess: " + ", ".join(f"ply {p}: {len(v)} lines" for p, v in sorted(by_ply.items())))
    windows = analysis_windows(record["transcript"])
    excused = 0
    for ply in range(record["positions"]):
        if by_ply.get(str(ply)):
            continue
        if ply < len(windows) and windows[ply] < GIVEN_TIME:
            notes.append(f"PyChess: ply {ply} left {windows[ply]:.3f} s after its analyze, before any line")
            excused += 1
            continue
        failures.append(f"PyChess: no analysis line for the position at ply {ply}")
    if excused > 1:
        failures.append(f"PyChess: {excused} positions left at once, too few analysed to judge")
    for ply, entries in by_ply.items():
        for move, legal, depth in entries:
            if not legal:
                failures.append(f"PyChess: at ply {ply} a line of depth {depth} starts with {move!r}, "
                                f"no legal move there")
                break
    written = [text for _, direction, text in record["transcript"] if direction == "<"]
    for text in written:
        if text.startswith("move "):
            failures.append(f"PyChess: the engine printed {text!r} in analysis")


def main():
    args = parse_args()
    missing = missing_tools()
    skipped = xbmatch.missing_or_skip(missing, args.missing)
    if skipped is not None:
        return skipped
    engine = args.engine if args.engine and xbmatch.cpu_has_x86_64_v3() else args.engine_compat or args.engine
    book = args.book or os.path.join(os.path.dirname(engine), xbmatch.BOOK_FILE)
    workdir = tempfile.mkdtemp(prefix="vintrel-analysis-")
    try:
        failures, notes = [], []
        xboard_analysis(engine, book, workdir, failures, notes)
        pychess_analysis(engine, book, workdir, failures, notes)
        for note in notes:
            print("  " + note)
        if failures:
            for failure in failures:
                print("FAIL: " + failure)
            target = os.path.join(os.environ.get("ARTIFACT_DIR", args.artifact_dir), "analysis")
            os.makedirs(target, exist_ok=True)
            for name in ("xboard-debug.log", "analysis.json", "pychess-output.txt"):
                if os.path.exists(os.path.join(workdir, name)):
                    shutil.copy2(os.path.join(workdir, name), target)
            print(f"logs kept in {target}")
            return 1
        print("PASS")
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
