#!/usr/bin/python3
"""The engine as PyChess's analyser, without a window.

PyChess (Debian's package) builds the analyser as its hint and spy
analysers are built (the engine discoverer's initAnalyzerEngine, a CECP
engine in analysis mode), sets the start position up and then puts the
game's moves to it one by one, as the spy analyser follows a game. Every
analysis line PyChess reads from the engine is recorded with the position
it was for, and checked: its first move must be legal there. Writes one
JSON record with the lines by position and the engine's transcript.

It runs under Debian's /usr/bin/python3 and an X display (xvfb-run -a).

    pychess_analysis.py --engine DIR/engine --moves e2e4 e7e5 g1f3 --out analysis.json
"""

import argparse
import asyncio
import json
import os
import sys

sys.dont_write_bytecode = True  # no byte-code cache in the source tree
import pychess_match  # noqa: F401  (records every line each engine reads and writes)
from gi.repository import GLib  # noqa: E402
from pychess.Players.engineNest import discoverer  # noqa: E402
from pychess.Utils.const import ANALYZING  # noqa: E402
from pychess.Utils.logic import validate  # noqa: E402
from pychess.Utils.Move import parseAny  # noqa: E402
from pychess.Utils.TimeModel import TimeModel  # noqa: E402
from pychess.Utils.GameModel import GameModel  # noqa: E402
from pychess.Variants.normal import NormalBoard  # noqa: E402


async def analyse(args):
    context = GLib.MainContext.default()
    loop = asyncio.get_event_loop()
    pychess_match.glib_update(context, loop)
    program = os.path.abspath(args.engine)
    entry = pychess_match.engine_entry(pychess_match.ENGINE_NAME, program, os.path.dirname(program))
    model = GameModel(TimeModel(0, 0), NormalBoard)
    analyzer = await discoverer.initAnalyzerEngine(entry, ANALYZING, NormalBoard)
    boards = [model.boards[0]]
    lines = {}   # ply -> [[first move, legal, depth]]

    def on_analyze(_engine, analysis):
        for ply, moves, _score, depth, _nps in analysis:
            board = boards[ply] if ply < len(boards) else None
            legal = False
            if board is not None and moves:
                try:
                    legal = validate(board, parseAny(board, moves[0]))
                except Exception:  # noqa: BLE001  an unreadable move is an illegal one
                    legal = False
            lines.setdefault(ply, []).append([moves[0] if moves else "", legal, depth])

    analyzer.connect("analyze", on_analyze)
    ready = asyncio.Event()
    analyzer.start(ready, set())
    await asyncio.wait_for(ready.wait(), 30)
    analyzer.setOptionInitialBoard(model)
    await asyncio.sleep(args.seconds)
    for text in args.moves:
        board = boards[-1]
        move = parseAny(board, text)
        boards.append(board.move(move))
        analyzer.putMove(boards[-1], move, board)
        await asyncio.sleep(args.seconds)
    try:
        analyzer.end(0, 0)
    except Exception:  # noqa: BLE001  PyChess 1.0.3 fails in its end handler
        pass
    await asyncio.sleep(0.5)
    transcript = next(iter(pychess_match.transcripts.values()), [])
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"positions": len(boards), "lines": {str(k): v for k, v in lines.items()},
                   "transcript": transcript}, f, indent=1)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="our engine, beside its book")
    parser.add_argument("--moves", nargs="*", default=["e2e4", "e7e5", "g1f3"])
    parser.add_argument("--seconds", type=float, default=1.5, help="analysis time a position")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    loop = asyncio.SelectorEventLoop()
    asyncio.set_event_loop(loop)
    try:
        return loop.run_until_complete(analyse(args))
    finally:
        loop.close()


if __name__ == "__main__":
    sys.exit(main())
