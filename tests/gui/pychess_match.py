#!/usr/bin/python3
"""Games of the engine under PyChess's own engine layer, without a window.

PyChess (Debian's package) builds each player as its New Game dialog does
(the engine discoverer's initPlayerEngine: a CECP player for an xboard
engine), keeps the game in its GameModel with its TimeModel (flag calls on)
and plays its own opening book for both engines. This script pumps the
GLib main context from an asyncio loop, as PyChess's own start-up does,
records every line each engine read and wrote, and writes one JSON record
per game.

It runs under Debian's /usr/bin/python3 (PyChess needs its gi bindings) and
an X display (xvfb-run -a); HOME should be a private directory, where
PyChess keeps its settings.

    pychess_match.py --engine DIR/engine --opponent /usr/games/phalanx
                     --games 2 --tc 40/0:30 --out games.json
"""

import argparse
import asyncio
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

from pychess.System import conf  # noqa: E402
from pychess.System.SubProcess import SubProcess  # noqa: E402
from pychess.Players.engineNest import discoverer, md5_sum  # noqa: E402
from pychess.Utils import const  # noqa: E402
from pychess.Utils.GameModel import GameModel  # noqa: E402
from pychess.Utils.TimeModel import TimeModel  # noqa: E402
from pychess.Variants.normal import NormalBoard  # noqa: E402

ENGINE_NAME = "Vintrel"
FULL_STRENGTH = 20

# PyChess's reasons, by name, for the record.
REASONS = {getattr(const, name): name for name in dir(const)
           if name.startswith(("WON_", "DRAW_", "ABORTED_", "ADJOURNED_"))
           or name in ("WHITE_ENGINE_DIED", "BLACK_ENGINE_DIED", "DISCONNECTED", "UNKNOWN_REASON")}
RESULTS = {const.WHITEWON: "1-0", const.BLACKWON: "0-1", const.DRAW: "1/2-1/2"}

# Every line each engine process read and wrote, by process.
transcripts = {}
verbose = False


def record(process, direction, line):
    transcripts.setdefault(id(process), []).append(
        [round(time.monotonic(), 3), direction, line.rstrip("\n")])
    if verbose:
        print(f"{process.defname[0]} {direction} {line.rstrip()}", file=sys.stderr, flush=True)


original_start = SubProcess.start
original_write = SubProcess.write


async def start_and_listen(self):
    await original_start(self)
    self.connect("line", lambda process, line: record(process, "<", line))


def write_and_record(self, line):
    for part in line.splitlines():
        record(self, ">", part)
    original_write(self, line)


SubProcess.start = start_and_listen
SubProcess.write = write_and_record


def parse_control(text):
    """'40/0:30' (40 moves in 30 s), '40/1' (in a minute), '2+1' (2 minutes
    plus 1 s a move): (seconds, increment, moves)."""
    def seconds(t):
        if ":" in t:
            m, s = t.split(":", 1)
            return int(m) * 60 + int(s)
        return int(round(float(t) * 60))
    if "+" in text:
        base, inc = text.split("+", 1)
        return seconds(base), int(inc), 0
    if "/" in text:
        moves, base = text.split("/", 1)
        return seconds(base), 0, int(moves)
    return seconds(text), 0, 0


def engine_entry(name, program, directory, arguments=()):
    """An entry like those of PyChess's engines.json."""
    return {"name": name, "protocol": "xboard", "protover": 2, "command": program,
            "args": list(arguments), "md5": md5_sum(program), "workingDirectory": directory,
            "country": "unknown", "comment": "", "level": FULL_STRENGTH}


def glib_update(context, loop):
    while context.pending():
        context.iteration(False)
    loop.call_later(0.01, glib_update, context, loop)


async def play_game(ours, theirs, we_are_white, control, limit):
    secs, gain, moves = control
    timemodel = TimeModel(secs, gain, moves=moves)
    model = GameModel(timemodel, NormalBoard)
    white, black = (ours, theirs) if we_are_white else (theirs, ours)
    before = set(transcripts)
    players = []
    for entry, colour in ((white, const.WHITE), (black, const.BLACK)):
        players.append(await discoverer.initPlayerEngine(
            entry, colour, FULL_STRENGTH, NormalBoard, secs=secs, incr=gain, moves=moves))
    model.setPlayers(players)
    ended = asyncio.Event()
    model.connect("game_ended", lambda m, reason: ended.set())
    start = time.monotonic()
    model.start()
    try:
        await asyncio.wait_for(ended.wait(), limit)
        stalled = False
    except asyncio.TimeoutError:
        stalled = True
    seconds = time.monotonic() - start
    our_colour = const.WHITE if we_are_white else const.BLACK
    status = model.status
    reason = model.reason
    loser = {const.WHITEWON: "black", const.BLACKWON: "white"}.get(status)
    moves_played = [m.as_uci() if hasattr(m, "as_uci") else str(m) for m in model.moves]
    for player in players:
        try:
            player.end(status, reason)
        except Exception:  # noqa: BLE001  PyChess 1.0.3 fails in its end handler
            pass
    await asyncio.sleep(1.0)
    new = [key for key in transcripts if key not in before]
    # The engines' processes were started white first.
    lines = {("white", "black")[i]: transcripts[key] for i, key in enumerate(new[:2])}
    ours_side = "white" if we_are_white else "black"
    return {
        "white": white["name"], "black": black["name"], "ours": ours_side,
        "result": RESULTS.get(status, "*"), "reason": REASONS.get(reason, str(reason)),
        "loser": loser, "plies": len(model.moves), "moves": moves_played,
        "seconds": round(seconds, 1), "stalled": stalled,
        "our_clock_left": round(timemodel.getPlayerTime(our_colour), 2),
        "our_transcript": lines.get(ours_side, []),
    }


async def main_async(args):
    context = GLib.MainContext.default()
    loop = asyncio.get_event_loop()
    glib_update(context, loop)
    control = parse_control(args.tc)
    secs, gain, moves = control
    ours = engine_entry(ENGINE_NAME, os.path.abspath(args.engine),
                        os.path.dirname(os.path.abspath(args.engine)))
    opponent_name = args.opponent_name or os.path.basename(args.opponent)
    theirs = engine_entry(opponent_name, args.opponent, args.opponent_dir or os.getcwd(),
                          args.opponent_arg)
    # The longest a game can last on the clocks, and slack.
    sessions = 200 // moves + 1 if moves else 1
    limit = 2 * (secs * sessions + 200 * gain) + 60
    games = []
    for number in range(args.games):
        game = await play_game(ours, theirs, number % 2 == 0, control, limit)
        game["round"] = number + 1
        games.append(game)
        print(f"game {number + 1}: {game['white']} - {game['black']} {game['result']} "
              f"{game['reason']} after {game['plies']} plies, {game['seconds']} s"
              f"{' (stalled)' if game['stalled'] else ''}", flush=True)
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump(games, f, indent=1)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, help="our engine, beside its book")
    parser.add_argument("--opponent", required=True, help="an xboard engine")
    parser.add_argument("--opponent-dir", help="the opponent's working directory")
    parser.add_argument("--opponent-arg", action="append", default=[],
                        help="an argument of the opponent's command (repeat for more)")
    parser.add_argument("--opponent-name", help="its name in the games")
    parser.add_argument("--games", type=int, default=2)
    parser.add_argument("--tc", default="40/0:30")
    parser.add_argument("--no-book", action="store_true", help="PyChess's book off")
    parser.add_argument("--out", required=True)
    parser.add_argument("--verbose", action="store_true", help="the engines' lines on stderr")
    args = parser.parse_args()
    global verbose
    verbose = args.verbose
    conf.set("autoCallFlag", True)
    conf.set("book_depth_max", 0 if args.no_book else conf.get("book_depth_max"))
    loop = asyncio.SelectorEventLoop()
    asyncio.set_event_loop(loop)
    try:
        return loop.run_until_complete(main_async(args))
    finally:
        loop.close()


if __name__ == "__main__":
    sys.exit(main())
