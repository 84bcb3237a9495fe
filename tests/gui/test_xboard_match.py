#!/usr/bin/env python3
"""End-to-end: two games of the engine against Debian's fairymax, refereed
by Debian's xboard exactly as a user's xboard runs them (headless under
Xvfb, 40 moves in 1 minute, flag calls on), one game with each colour, in
one engine process that must learn across both games.

Fails unless both games end by checkmate, resignation, a draw rule or
adjudication; an illegal move, a crash, a stall or a loss on time fails
the test. The engine's process must end with exit status 0 after xboard's
"quit" and SIGTERM, its learn file must hold a node for every position it
searched at the root, and nothing it printed may contain the phrases that
make xboard drop an engine. Every searched root's node must carry the
depth of its search (none at 0); the log tells whether learning moved a
book weight.

Skips (exit 77) when xboard, Xvfb or fairymax is missing. On failure the
debug log, the games and the learn file are copied to $ARTIFACT_DIR
(default: the build directory's artifacts/).

With --ends-while-thinking (and a fixed time a move, a short --pause and
--opponent-resigns-after N, which has the opponent resign along with its
Nth move of each game, as an engine's claim comes with its move) it fails
unless a game ended while the engine thought; in every match a move the engine sends after its game ended (a
stale move, which xboard takes for one of the next game) fails it, unless
it was an instant reply (a book move) that crossed the "result" in the
pipe: xboard drops those until the engine answers its "ping".

--ponder turns xboard's ponder switch on for the engine (it sends "hard";
the opponent never gets it) and fails unless the engine pondered: under
polyglot, unless polyglot sent it "go ... ponder"; in xboard mode, unless
thinking lines came between one of the engine's moves and the opponent's
reply.

--stand-in fairymax plays fairymax in the engine's seat, to check the
harness itself; the learn-file checks are then left out.

--uci plays the engine in UCI mode through Debian's polyglot, the adapter
xboard starts for UCI engines, with the same checks, and fails as well when
the engine reports in an info string that it could not read a command
(polyglot's log of the UCI side is kept with the artifacts). It skips when
polyglot is missing.

--cores N has xboard give the engine N threads ("cores N", after the
engine's feature smp=1) and fails unless it did.

--opponent stockfish plays Debian's Stockfish at its lowest Skill Level
(through polyglot) in place of fairymax. --variant fischerandom plays
Chess960 from a start position xboard draws for every game: it fails
unless every game is one, from a start of its own; the learn-file checks,
whose board knows only the standard game, are left out.

--search MODE has xboard set the engine's search mode ("option
Search=MODE", the option the engine announces) and fails unless it did.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# No byte-code cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbmatch  # noqa: E402



def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--tc", default="40/1")
    parser.add_argument("--games", type=int, default=2)
    parser.add_argument("--draw-moves", type=int, default=50)
    parser.add_argument("--loss-threshold", type=int, default=500)
    parser.add_argument("--artifact-dir", default=os.path.join(os.getcwd(), "artifacts"))
    parser.add_argument("--stand-in", choices=["fairymax"])
    parser.add_argument("--uci", action="store_true", help="the engine in UCI mode through polyglot")
    parser.add_argument("--pause", type=int, default=1000, help="ms between games")
    parser.add_argument("--opponent-resigns-after", type=int, default=0,
                        help="the opponent resigns with its Nth move of each game")
    parser.add_argument("--ends-while-thinking", action="store_true",
                        help="fail unless a game ended while the engine thought")
    parser.add_argument("--ponder", action="store_true",
                        help="xboard's ponder switch on for the engine; fail unless it pondered")
    parser.add_argument("--keep", action="store_true", help="keep the match directory")
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    parser.add_argument("--cores", type=int, default=0,
                        help="threads for the engine, as xboard's cores command")
    parser.add_argument("--opponent", default="fairymax", choices=["fairymax", "stockfish"])
    parser.add_argument("--variant", choices=["fischerandom"], help="xboard's variant for every game")
    parser.add_argument("--search", default="",
                        help="the engine's search mode, set by xboard as option Search=MODE")
    return parser.parse_args()


def missing_tools(uci, opponent="fairymax"):
    uci = uci or opponent in xbmatch.UCI_OPPONENTS
    tools = ("xboard", "Xvfb", opponent) + (("polyglot",) if uci else ())
    return [t for t in tools if not xbmatch.find_tool(t)]


def choose_engine(args):
    if args.stand_in:
        return xbmatch.find_tool(args.stand_in)
    if args.engine and xbmatch.cpu_has_x86_64_v3():
        return args.engine
    return args.engine_compat or args.engine


def book_positions(engine, book, workdir):
    """The book's positions by text key and side, with their weights: the
    learn file a fresh copy of the engine writes when it quits at once,
    having read only the book."""
    directory = os.path.join(workdir, "book-only")
    program = xbmatch.prepare_engine_dir(engine, book, directory)
    subprocess.run([program], input=b"quit\n", stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, cwd="/", timeout=60, check=False)
    path = os.path.join(directory, xbmatch.LEARN_FILE)
    if not os.path.exists(path):
        return {}
    return {(n.epd, n.to_move): n.weight for n in xbmatch.read_learn_file(path)}


class Checks:
    def __init__(self):
        self.failures = []
        self.notes = []

    def fail(self, text):
        self.failures.append(text)

    def note(self, text):
        self.notes.append(text)


def check_games(run, checks, our_name):
    games = run.games()
    if run.timed_out:
        checks.fail(f"the match stalled: xboard still running after the time limit "
                    f"({run.seconds:.0f} s)")
    if len(games) != run.expected_games:
        checks.fail(f"{len(games)} games saved, {run.expected_games} expected")
    for number, game in enumerate(games, 1):
        kind = xbmatch.termination(game)
        colour = game.colour_of(our_name)
        loser = xbmatch.loser(game)
        who = "our engine" if loser == colour else "the opponent" if loser else "nobody"
        players = f"{game.headers.get('White')} - {game.headers.get('Black')}"
        line = f"game {game.headers.get('Round', number)}: {players} {game.result} " \
               f"{{{game.reason}}} ({kind}, {who} lost)"
        checks.note(line)
        # An opponent's flag fall is its own fault, and a win for us.
        if kind == "time forfeit" and loser and loser != colour:
            continue
        if kind not in xbmatch.ACCEPTED_ENDINGS:
            checks.fail(f"{line}: a game must end by checkmate, resignation, a draw rule "
                        f"or adjudication")


def check_variant(run, checks, variant):
    """Every game of the variant, from its own start position: xboard draws
    one for every game."""
    games = run.games()
    starts = [game.headers.get("FEN", "") for game in games]
    for number, game in enumerate(games, 1):
        if game.headers.get("Variant") != variant or not starts[number - 1]:
            checks.fail(f"game {number} is no {variant} game from a FEN: {game.headers}")
    castlings = sum(len(re.findall(r"\bO-O(?:-O)?\b", game.text)) for game in games)
    checks.note(f"{variant}: starts {', '.join(s.split()[0] for s in starts)}; "
                f"{castlings} castlings in the games")
    if len(games) > 1 and len(set(starts)) == 1:
        checks.fail(f"every {variant} game started from {starts[0]}")


def check_endings(run, checks, required):
    """A game the GUI ends while the engine thinks gets no move from it:
    that move would arrive in the next game."""
    ended, stale, instant = xbmatch.endings_while_thinking(run.debug_text(), run.engine_seat)
    checks.note(f"{ended} game{'s' if ended != 1 else ''} ended while the engine thought")
    for line in stale:
        checks.fail(f"the engine sent {line!r} after its game had ended")
    for line in instant:
        checks.note(f"the engine's instant reply {line!r} crossed the end of its game")
    if required and ended == 0:
        checks.fail("no game ended while the engine thought: the match shows nothing")


def check_processes(run, checks, strict):
    endings = xbmatch.process_endings(run.engine_status)
    if not endings:
        checks.fail("no record of the engine's end: it is still running, or was killed")
    for words in endings:
        checks.note("engine process: " + " ".join(words))
        if not xbmatch.clean_exit(words):
            text = "engine process did not exit cleanly: " + " ".join(words)
            checks.fail(text) if strict else checks.note(text)


def check_output(transcript, checks, strict):
    for line, hits in xbmatch.troublesome_lines(transcript.received):
        fatal = [h for h in hits if h in xbmatch.XBOARD_FATAL_PHRASES]
        text = f"engine printed {line!r}, which contains {', '.join(map(repr, hits))}"
        if fatal and strict:
            checks.fail(text + ": xboard drops an engine for it")
        else:
            checks.note("warning: " + text)


def check_learning(run, transcript, book_keys, checks):
    path = os.path.join(run.engine_dir, xbmatch.LEARN_FILE)
    if not os.path.exists(path):
        checks.fail(f"no learn file {xbmatch.LEARN_FILE} beside the engine after the match")
        return
    try:
        nodes = xbmatch.read_learn_file(path)
    except ValueError as error:
        checks.fail(f"learn file damaged: {error}")
        return
    by_key = {}
    for node in nodes:
        by_key.setdefault((node.epd, node.to_move), []).append(node)
    searched = set()
    for moves in transcript.games:
        try:
            positions = xbmatch.root_positions(moves)
        except (ValueError, IndexError) as error:
            checks.fail(f"cannot follow the game from the debug log: {error}")
            continue
        searched |= {(epd, side) for epd, side, was_searched in positions if was_searched}
    if not searched:
        checks.fail("the engine searched no position in the whole match")
    missing = sorted(k for k in searched if k not in by_key)
    wrong_kind = sorted(k for k in searched if k in by_key and k not in book_keys
                        and not any(n.from_book == 0 for n in by_key[k]))
    searched_nodes = sum(1 for n in nodes if n.from_book == 0)
    checks.note(f"learn file: {len(nodes)} nodes, {searched_nodes} from searches; "
                f"{len(searched)} positions searched at the root, "
                f"{len(searched & book_keys.keys())} of them book positions")
    for epd, side in missing[:10]:
        checks.fail(f"no learn node for the searched position {epd!r} (side {side})")
    if len(missing) > 10:
        checks.fail(f"... {len(missing) - 10} more searched positions without a node")
    for epd, side in wrong_kind[:10]:
        checks.fail(f"the searched position {epd!r} outside the book has no node "
                    f"with fromBook 0")
    check_search_depths(searched, by_key, checks)
    note_weights(nodes, book_keys, checks)
    check_reload(run, nodes, checks)


def check_search_depths(searched, by_key, checks):
    """A searched root keeps the depth at which its search found the move
    played (at least the first iteration's 2 plies), never 0."""
    depths = sorted(max(n.depth for n in by_key[k]) for k in searched if k in by_key)
    if depths:
        checks.note(f"searched roots' depths: {depths[0]} to {depths[-1]}, "
                    f"median {depths[len(depths) // 2]}")
    shallow = sorted(k for k in searched if k in by_key and all(n.depth < 2 for n in by_key[k]))
    for epd, side in shallow[:10]:
        depth = max(n.depth for n in by_key[(epd, side)])
        checks.fail(f"the searched position {epd!r} (side {side}) has a learn node of "
                    f"depth {depth}, not the depth of its search")
    if len(shallow) > 10:
        checks.fail(f"... {len(shallow) - 10} more searched positions at depth 0 or 1")


def note_weights(nodes, book_keys, checks):
    """Whether learning moved a book weight in these games (it needs six
    own positions in a row searched deeper than 2 plies with rising values,
    which two short games may not give)."""
    moved = [(n.weight - book_keys[(n.epd, n.to_move)]) for n in nodes
             if n.from_book and (n.epd, n.to_move) in book_keys
             and n.weight != book_keys[(n.epd, n.to_move)]]
    if moved:
        up = sum(1 for d in moved if d > 0)
        checks.note(f"learning moved {len(moved)} book weight{'s' if len(moved) > 1 else ''} "
                    f"({up} up, {len(moved) - up} down)")
    else:
        checks.note("learning moved no book weight")


def node_set(nodes):
    return sorted((n.epd, n.to_move, n.value, n.weight, n.depth, n.from_book) for n in nodes)


def check_reload(run, nodes, checks):
    """The next start must read the learn file back whole (and not fall
    back to the book), so that what was learnt carries over."""
    program = os.path.join(run.engine_dir, os.path.basename(run.engine_program))
    subprocess.run([program], input=b"quit\n", stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, cwd="/", timeout=60, check=False)
    path = os.path.join(run.engine_dir, xbmatch.LEARN_FILE)
    try:
        again = xbmatch.read_learn_file(path)
    except (OSError, ValueError) as error:
        checks.fail(f"learn file unreadable after a restart: {error}")
        return
    if node_set(again) != node_set(nodes):
        checks.fail(f"a restart did not carry the learn table over: {len(nodes)} nodes "
                    f"before, {len(again)} after")


def check_uci_side(run, checks):
    """What our engine said to polyglot: an info string means it could not
    read a command (an option it lacks is only noted)."""
    try:
        with open(run.polyglot_log, encoding="utf-8", errors="replace") as f:
            said = [l.split("Engine->Adapter: ", 1)[1].rstrip() for l in f if "Engine->Adapter: " in l]
    except FileNotFoundError:
        checks.fail("polyglot wrote no log: did xboard start the engine through it?")
        return
    bestmoves = sum(1 for l in said if l.startswith("bestmove "))
    checks.note(f"UCI side: {bestmoves} bestmove lines, {sum(l.startswith('info depth') for l in said)} info lines")
    if bestmoves == 0:
        checks.fail("the engine gave polyglot no bestmove")
    for line in (l for l in said if l.startswith("info string")):
        if line.startswith("info string option "):
            checks.note(f"engine: {line}")
        else:
            checks.fail(f"the engine could not follow polyglot: {line!r}")


def check_pondering(run, uci, checks):
    """The engine thought on the opponent's time: polyglot's "go ponder"
    commands (and how many "ponderhit" confirmed), or in xboard mode the
    thinking lines it printed after a move of its own before the reply."""
    if uci:
        searches, hits = xbmatch.ponder_counts([run])
        checks.note(f"pondering: {searches} ponder searches, {hits} hits")
        if searches == 0:
            checks.fail("polyglot never sent the engine \"go ponder\"")
        return
    after_move = False
    pondered = 0
    for direction, text in xbmatch.logged_lines(run.debug_text(), run.engine_seat):
        if direction == "<" and text.startswith("move "):
            after_move = True
        elif direction == "<" and after_move and xbmatch.STATUS_LINE.match(text):
            pondered += 1
            after_move = False
        elif direction == ">" and xbmatch.COORDINATE_MOVE.match(text.split()[-1] if text else ""):
            after_move = False
    checks.note(f"pondering: thinking after {pondered} of the engine's moves")
    if pondered == 0:
        checks.fail("the engine never thought after its own move")


def print_log_tail(run, lines=40):
    """The end of xboard's debug log, for CI logs that keep no files."""
    tail = run.debug_text().splitlines()[-lines:]
    if tail:
        print(f"--- last {len(tail)} lines of the xboard debug log ---")
        for line in tail:
            print("  " + line)


def keep_artifacts(run, artifact_dir, name):
    target = os.path.join(os.environ.get("ARTIFACT_DIR", artifact_dir), name)
    os.makedirs(target, exist_ok=True)
    files = [run.debug_file, run.pgn_file, run.engine_status, run.opponent_status, run.polyglot_log,
             os.path.join(run.engine_dir, xbmatch.LEARN_FILE),
             os.path.join(run.workdir, "home", "xboard-output.txt")]
    for path in files:
        if os.path.exists(path):
            shutil.copy2(path, target)
    return target


def main():
    args = parse_args()
    missing = missing_tools(args.uci, args.opponent)
    skipped = xbmatch.missing_or_skip(missing, args.missing)
    if skipped is not None:
        return skipped
    engine = choose_engine(args)
    if not engine or not os.path.exists(engine):
        print("no engine to play (give --engine)", file=sys.stderr)
        return 2
    book = None if args.stand_in else args.book or os.path.join(
        os.path.dirname(engine), xbmatch.BOOK_FILE)
    control = xbmatch.Control.parse(args.tc)
    adjudication = xbmatch.Adjudication(args.loss_threshold, args.draw_moves)
    workdir = tempfile.mkdtemp(prefix="vintrel-xboard-")
    our_name = xbmatch.ENGINE_NAME
    try:
        book_keys = {} if args.stand_in else book_positions(engine, book, workdir)
        mode = " (UCI, through polyglot)" if args.uci else ""
        variant = f" ({args.variant})" if args.variant else ""
        print(f"{os.path.basename(engine)}{mode} vs {args.opponent}{variant}: {args.games} games "
              f"at {control}, in {workdir}", flush=True)
        run = xbmatch.play_match(engine, book, args.opponent, args.games, control, adjudication,
                                 workdir, engine_first=True,
                                 engine_drop=xbmatch.FAIRYMAX_UNKNOWN if args.stand_in else (),
                                 uci=args.uci, pause_ms=args.pause,
                                 opponent_resigns_after=args.opponent_resigns_after,
                                 ponder=args.ponder, cores=args.cores, variant=args.variant,
                                 options=[f"Search={args.search}"] if args.search else [])
        run.expected_games = args.games
        run.engine_program = engine
        transcript = xbmatch.read_transcript(run.debug_text(), run.engine_seat)
        checks = Checks()
        check_games(run, checks, our_name)
        check_endings(run, checks, args.ends_while_thinking)
        check_processes(run, checks, strict=not args.stand_in)
        check_output(transcript, checks, strict=not args.stand_in)
        if args.variant:
            check_variant(run, checks, args.variant)
        elif not args.stand_in:
            check_learning(run, transcript, book_keys, checks)
        if args.uci:
            check_uci_side(run, checks)
        if args.ponder:
            check_pondering(run, args.uci, checks)
        if args.cores and f">{run.engine_seat} : cores {args.cores}" not in run.debug_text():
            checks.fail(f"xboard never told the engine cores {args.cores}")
        if args.search and f">{run.engine_seat} : option Search={args.search}" not in run.debug_text():
            checks.fail(f"xboard never told the engine option Search={args.search}")
        print(f"match took {run.seconds:.0f} s; xboard exit status {run.xboard_code}")
        for note in checks.notes:
            print("  " + note)
        if checks.failures:
            for failure in checks.failures:
                print("FAIL: " + failure)
            print_log_tail(run)
            name = "polyglot_match" if args.uci else "xboard_game_ends" if args.ends_while_thinking \
                else "xboard_threads" if args.cores else "xboard_modern" if args.search else "xboard_match"
            name += f"_{args.variant}" if args.variant else ""
            name += "_ponder" if args.ponder else ""
            kept = keep_artifacts(run, args.artifact_dir, name)
            print(f"debug log, games and learn file kept in {kept}")
            return 1
        print("PASS")
        return 0
    finally:
        if args.keep:
            print(f"match directory kept: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
