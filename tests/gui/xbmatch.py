#!/usr/bin/env python3
"""Headless xboard matches for the engine, and what to read out of them.

xboard referees the games exactly as it does for a user (pipes, the
protocol, the clock with flag calls, SIGINT/SIGTERM), only without a
window: it runs under a private Xvfb display with a private HOME. Every
engine runs through engine_shim.py, which records how its process ended.

This module serves the CTest end-to-end test (test_xboard_match.py) and
the developers' match script (tools/match.sh), which calls its command
line: xbmatch.py match --engine BUILD/engine --opponent fairymax ...
"""

import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
SHIM = os.path.join(HERE, "engine_shim.py")
GAME_DIRS = ("/usr/games", "/usr/local/games")
ENGINE_NAME = "Vintrel"
BOOK_FILE = "Morvex.bk"
LEARN_FILE = "learnch12.dat"

# Debian opponents: the program, and the input lines their shim must hold
# back. Debian's fairymax 5.0b crashes about every other time it answers a
# command it does not know, and xboard sends it two such commands in every
# engine-engine game ("computer" before it, "result" after it).
FAIRYMAX_UNKNOWN = ["computer", "result", "name", "rating", "ics"]
# "vintrel-default" is a second copy of the engine under test that never
# hears "cores" or "memory": one thread and the default tables, to measure
# what more threads or a larger table are worth.
SELF_OPPONENT = "vintrel-default"
OPPONENTS = {
    "fairymax": ("fairymax", FAIRYMAX_UNKNOWN),
    "hoichess": ("hoichess", []),
    "phalanx": ("phalanx", []),
    "sjeng": ("sjeng", []),
    SELF_OPPONENT: (None, ["cores", "memory"]),
    "stockfish": ("stockfish", []),
}
# UCI opponents, which xboard runs through polyglot, with the options it
# sets: Stockfish at its lowest Skill Level, about a club player. It plays
# Chess960 too.
UCI_OPPONENTS = {"stockfish": ["Skill Level=0"]}

# Phrases that make xboard drop an engine as "failed to start" when they
# appear anywhere in a line the engine prints (stdout and stderr alike).
XBOARD_FATAL_PHRASES = ("not found", "No such file", "Permission denied",
                        "can't alloc", "unknown host", "No remote directory")
# Words xboard acts on wherever they appear in an engine line.
XBOARD_TRIGGER_WORDS = ("llegal", "time")


def find_tool(name):
    """The full path of a program, looking in Debian's games directory too
    (root's PATH often lacks it)."""
    path = shutil.which(name)
    if path:
        return path
    for directory in GAME_DIRS:
        candidate = os.path.join(directory, name)
        if os.access(candidate, os.X_OK):
            return candidate
    return None


# The exit code by which a test tells ctest that it skipped.
SKIP = 77


def missing_or_skip(missing, asked, fix="run .ci/gui-deps.sh"):
    """What a game test does about the programs it lacks: with --missing
    (asked) it names them for the configure step and ends with 0; without
    it, a lack ends the test as skipped, saying why. None: go on."""
    if asked:
        print(", ".join(missing))
        return 0
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed ({fix})")
        return SKIP
    return None


def cpu_has_x86_64_v3():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            flags = next((l.split(":", 1)[1].split() for l in f if l.startswith("flags")), [])
    except OSError:
        return False
    return all(flag in flags for flag in ("avx2", "bmi2", "fma", "movbe"))


# ---------------------------------------------------------------------------
# The virtual display and xboard itself.

class VirtualDisplay:
    """A private Xvfb server on a free display number."""

    def __init__(self):
        self.process = None
        self.display = None

    def __enter__(self):
        xvfb = find_tool("Xvfb")
        if not xvfb:
            raise RuntimeError("Xvfb is not installed")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@dataclass
class Player:
    """One side of a match: the program as xboard starts it."""
    name: str
    program: str          # full path
    directory: str        # xboard's -fd/-sd: the program's working directory
    status_file: str      # where the shim records each run of the program
    drop: list = field(default_factory=list)
    # A UCI engine: xboard runs it through polyglot, which logs the UCI side here.
    uci_log: str = ""
    # The shim makes it resign after this many moves of each game (0: never).
    resign_after: int = 0
    # Engine options xboard sets ("NAME=VALUE", as its -firstOptions takes them).
    options: list = field(default_factory=list)

    def command_line(self):
        words = [SHIM, "--status", self.status_file]
        for word in self.drop:
            words += ["--drop", word]
        if self.resign_after:
            words += ["--resign-after", str(self.resign_after)]
        words += ["--", self.program]
        for word in words:
            if " " in word or '"' in word:
                raise ValueError(f"xboard splits commands at spaces: {word!r}")
        return " ".join(words)


@dataclass
class Control:
    """A time control as xboard takes it: moves per session (0 for the whole
    game), the session's minutes and an increment in seconds; or a fixed
    time a move in seconds (xboard's "st")."""
    moves: int = 40
    minutes: float = 1.0
    increment: float = 0.0
    per_move: int = 0

    @staticmethod
    def parse(text):
        """'40/2' (40 moves in 2 minutes), '40/0:30', '5+0.1' (5 minutes plus
        0.1 s a move), '3' (3 minutes for the game) or '2s' (2 seconds a
        move)."""
        if text.endswith("s"):
            return Control(0, 0.0, 0.0, int(text[:-1]))
        if "+" in text:
            base, inc = text.split("+", 1)
            return Control(0, parse_minutes(base), float(inc))
        if "/" in text:
            moves, base = text.split("/", 1)
            return Control(int(moves), parse_minutes(base), 0.0)
        return Control(0, parse_minutes(text), 0.0)

    def xboard_options(self):
        if self.per_move:
            return ["-searchTime", f"{self.per_move // 60}:{self.per_move % 60:02d}"]
        whole = int(round(self.minutes * 60))
        options = ["-timeControl", f"{whole // 60}:{whole % 60:02d}"]
        if self.increment > 0 or self.moves == 0:
            # xboard's incremental mode is the only one without sessions:
            # an increment of 0 makes it sudden death ("level 0 BASE 0").
            options += ["-timeIncrement", f"{self.increment:g}"]
        else:
            options += ["-movesPerSession", str(self.moves), "-timeIncrement", "-1"]
        return options

    def __str__(self):
        if self.per_move:
            return f"{self.per_move} s a move"
        whole = int(round(self.minutes * 60))
        clock = f"{whole // 60}:{whole % 60:02d}"
        if self.increment > 0:
            return f"{clock} + {self.increment:g} s"
        if self.moves:
            return f"{self.moves} moves in {clock}"
        return f"{clock} a game"


def parse_minutes(text):
    if ":" in text:
        minutes, seconds = text.split(":", 1)
        return int(minutes) + int(seconds) / 60
    return float(text)


@dataclass
class Adjudication:
    """xboard's adjudication settings that keep games short: a game is a
    loss once both engines agree for six plies that one side is this many
    centipawns behind, and a draw after this many moves."""
    loss_threshold: int = 700
    draw_moves: int = 80

    def xboard_options(self):
        # xboard wants the threshold as the losing side's (negative) score.
        return ["-adjudicateLossThreshold", str(-abs(self.loss_threshold)),
                "-adjudicateDrawMoves", str(self.draw_moves),
                "-checkMates", "true", "-testClaims", "true", "-materialDraws", "true",
                "-trivialDraws", "false", "-ruleMoves", "51", "-repeatsToDraw", "3"]


def uci_options(first, second):
    """xboard's options for a UCI engine in either seat, run through Debian's
    polyglot (by its full path: /usr/games may be missing from PATH). Both
    seats share the one adapter command: with two UCI engines each logs in
    its own directory (xboard puts the seat's directory for %fd)."""
    options = []
    both = bool(first.uci_log and second.uci_log)
    for player, seat in ((first, "first"), (second, "second")):
        if player.uci_log:
            log = "%fd/polyglot.log" if both else player.uci_log
            options += [f"-{seat}IsUCI", "true", "-adapterCommand",
                        f'{find_tool("polyglot")} -noini -log true -lf {log} '
                        f'-ec "%fcp" -ed "%fd"']
        if player.options:
            options += [f"-{seat}Options", ",".join(player.options)]
    return options


def size_options(cores, memory):
    """The threads and hash megabytes xboard hands to every engine that
    announces smp=1 and memory=1 (0: xboard's defaults, none sent)."""
    options = []
    if cores:
        options += ["-smpCores", str(cores)]
    if memory:
        options += ["-defaultHashSize", str(memory)]
    return options


def xboard_arguments(first, second, games, control, adjudication, pgn_file, debug_file,
                     pause_ms=1000, ponder=False, cores=0, memory=0, variant=None):
    """variant: xboard's -variant (fischerandom draws a start position for
    every game)."""
    return [*uci_options(first, second), *size_options(cores, memory),
        *(["-variant", variant] if variant else []),
        "-noGUI", "-matchMode", "true", "-matchGames", str(games), "-matchPause", str(pause_ms),
        "-fcp", first.command_line(), "-fd", first.directory, "-fn", first.name,
        "-scp", second.command_line(), "-sd", second.directory, "-sn", second.name,
        *control.xboard_options(), *adjudication.xboard_options(),
        "-autoCallFlag", "true", "-testLegality", "true", "-ponderNextMove", "true" if ponder else "false",
        "-saveGameFile", pgn_file, "-pgnExtendedInfo", "true",
        "-popupExitMessage", "false", "-popupMoveErrors", "false",
        "-soundProgram", "", "-saveSettingsOnExit", "false",
        "-debugMode", "true", "-nameOfDebugFile", debug_file,
    ]


def run_xboard(arguments, home, display, timeout):
    """Runs xboard to the end of its match; returns (exit code, timed out,
    its own output). A match that outlives timeout is ended (xboard and
    the engines it started), and counts as a stall."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DISPLAY"))}
    env.update(HOME=home, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    log_path = os.path.join(home, "xboard-output.txt")
    with open(log_path, "wb") as log:
        process = subprocess.Popen([find_tool("xboard"), *arguments], cwd=home, env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        timed_out = False
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return process.returncode, timed_out, f.read()


# ---------------------------------------------------------------------------
# Saved games.

@dataclass
class Game:
    headers: dict
    result: str           # "1-0", "0-1", "1/2-1/2" or "*"
    reason: str           # xboard's closing comment
    text: str

    def colour_of(self, name):
        if self.headers.get("White") == name:
            return "white"
        if self.headers.get("Black") == name:
            return "black"
        return None


def parse_pgn(text):
    games = []
    for chunk in re.split(r"\n(?=\[Event )", text.strip()):
        if not chunk.strip():
            continue
        headers = dict(re.findall(r'^\[(\w+) "(.*)"\]\s*$', chunk, re.M))
        movetext = "\n".join(l for l in chunk.splitlines() if not l.startswith("["))
        ending = re.search(r"(?:\{([^}]*)\}\s*)?(1-0|0-1|1/2-1/2|\*)\s*$", movetext)
        result = ending.group(2) if ending else headers.get("Result", "*")
        reason = (ending.group(1) or "").strip() if ending else ""
        games.append(Game(headers, result, reason, chunk))
    return games


# How a game ended, from xboard's closing comment. The first match wins.
TERMINATIONS = (
    ("illegal move", r"llegal|invalid move|False illegal|False draw|false claim"),
    ("crash", r"exited unexpectedly|Error|error|crash|connection|killed"),
    ("time forfeit", r"on time|out of time|time forfeit|flag"),
    ("checkmate", r"\bmates\b|[Cc]heckmate"),
    ("resignation", r"resign"),
    ("adjudication", r"adjudication|[Aa]djudicat"),
    ("draw rule", r"[Dd]raw|repetition|[Ss]talemate|50.move|insufficient|material"),
)
ACCEPTED_ENDINGS = ("checkmate", "resignation", "adjudication", "draw rule")


def termination(game):
    if game.result == "*":
        return "unfinished"
    for kind, pattern in TERMINATIONS:
        if re.search(pattern, game.reason):
            return kind
    return "unknown"


def loser(game):
    return {"1-0": "black", "0-1": "white"}.get(game.result)


def score_for(game, name):
    colour = game.colour_of(name)
    if game.result == "1/2-1/2":
        return 0.5
    if game.result not in ("1-0", "0-1") or colour is None:
        return None
    return 1.0 if loser(game) != colour else 0.0


# ---------------------------------------------------------------------------
# xboard's debug log: the protocol as the engine saw it.

LOG_LINE = re.compile(r"^(\d+) ([<>])(first|second)\s*: ?(.*)$")
COORDINATE_MOVE = re.compile(r"^[a-h][1-8][a-h][1-8][qrbnk]?$")
# polyglot writes the scores of UCI engines with a sign.
STATUS_LINE = re.compile(r"^\s*\d+\s+[-+]?\d+\s+\d+\s+\d+(\s|$)")


@dataclass
class EngineMove:
    move: str
    by_engine: bool
    searched: bool = False    # the engine printed a status line for it


@dataclass
class EngineTranscript:
    """What one engine read and wrote, split into games at each "new"."""
    sent: list = field(default_factory=list)
    received: list = field(default_factory=list)
    games: list = field(default_factory=list)   # lists of EngineMove


def timed_lines(debug_text, tag):
    """The lines of xboard's debug log to or from one engine ("first" or
    "second"), as (milliseconds, direction, text): ">" sent to it, "<" read
    from it."""
    for line in debug_text.splitlines():
        m = LOG_LINE.match(line)
        if m and m.group(3) == tag:
            yield int(m.group(1)), m.group(2), m.group(4).rstrip("\r")


def logged_lines(debug_text, tag):
    """timed_lines without the times: (direction, text) pairs."""
    for _, direction, text in timed_lines(debug_text, tag):
        yield direction, text


def read_transcript(debug_text, tag):
    transcript = EngineTranscript()
    thought = False
    for direction, text in logged_lines(debug_text, tag):
        if direction == ">":
            transcript.sent.append(text)
            # xboard sends moves as "usermove MOVE" to engines that ask for
            # it, as polyglot does, and logs the two words as two writes:
            # "usermove 229015 >first : b2c1".
            if text.startswith("usermove "):
                text = text.split()[-1]
            if text == "new":
                transcript.games.append([])
            elif COORDINATE_MOVE.match(text) and transcript.games:
                transcript.games[-1].append(EngineMove(text, False))
            # A search starts after these: status lines read before them
            # came from one that was stopped (a game that ended while the
            # engine thought), not from the search of the next move.
            if text in ("new", "force", "go") or text.startswith("result") \
                    or COORDINATE_MOVE.match(text):
                thought = False
        else:
            transcript.received.append(text)
            if STATUS_LINE.match(text):
                thought = True
            elif text.startswith("move ") and transcript.games:
                transcript.games[-1].append(EngineMove(text.split()[1], True, thought))
                thought = False
    return transcript


def engine_clocks(debug_text, tag):
    """For each game (split at "new"), the engine's clock in centiseconds as
    xboard last told it ("time N") before each of the engine's moves: a
    list of (the engine's move count, clock) pairs."""
    games, clock = [], None
    for direction, text in logged_lines(debug_text, tag):
        if direction == ">":
            if text == "new":
                games.append([])
                clock = None
            elif text.startswith("time ") and text[5:].strip().lstrip("-").isdigit():
                clock = int(text[5:])
        elif text.startswith("move ") and games:
            if clock is not None:
                games[-1].append((len(games[-1]) + 1, clock))
            clock = None
    return games


# A reply within this long of its position, with no status line before it,
# was chosen at once (a book move): it left before the engine could read
# a "result" that came right behind the position.
INSTANT_REPLY_MS = 250


def endings_while_thinking(debug_text, tag):
    """How many games ended ("result" or "force") while the engine was to
    move and had not yet moved; the engine's moves that came after such an
    end before it was asked for a move again (stale moves, which xboard
    takes for moves of the next game); and, apart from those, the stale
    moves that were instant replies, sent before the end could be read
    (xboard drops them while its "ping" after the end is unanswered)."""
    ended, stale, instant = 0, [], []
    to_move = force = over = thought = False
    asked = 0
    for ms, direction, text in timed_lines(debug_text, tag):
        word = text.split()[-1] if text.startswith("usermove ") else text.split(" ", 1)[0]
        if direction == ">":
            if word in ("result", "force"):
                ended += to_move
                over = over or to_move or word == "result"
                to_move = False
                force = True
            elif word == "go" or (COORDINATE_MOVE.match(word) and not force):
                to_move, force, over, thought, asked = True, False, False, False, ms
        elif word == "move":
            if over:
                at_once = not thought and ms - asked <= INSTANT_REPLY_MS
                (instant if at_once else stale).append(text)
            to_move = False
        elif STATUS_LINE.match(text):
            thought = True
        elif word == "resign" or "resigns" in text or word in ("1-0", "0-1", "1/2-1/2"):
            to_move = False  # the engine ended the game itself
    return ended, stale, instant


def clock_at_move(clocks, number):
    """The clock before the engine's move of that number, or None."""
    return next((c for n, c in clocks if n == number), None)


def troublesome_lines(lines):
    """Engine lines that xboard reads as a failure, or acts upon (protocol
    answers such as "feature time=1" are what they are meant to be)."""
    found = []
    for line in lines:
        protocol = line.startswith(("feature ", "move "))
        words = XBOARD_FATAL_PHRASES + (() if protocol else XBOARD_TRIGGER_WORDS)
        hits = [p for p in words if p in line]
        if hits:
            found.append((line, hits))
    return found


# ---------------------------------------------------------------------------
# Positions as the engine's learn table names them.

FILES = "abcdefgh"


def square_name(sq):
    return FILES[sq % 8] + str(8 - sq // 8)


def square_index(name):
    return (8 - int(name[1])) * 8 + FILES.index(name[0])


class Board:
    """Just enough chess to follow a game given in coordinate moves and to
    write the learn table's text key of each position."""

    START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"
    # Castling bits as the engine keeps them: the rook's corner and the
    # letter in the key, in the key's order Q, K, q, k.
    CORNERS = ((1, 56, "Q"), (2, 63, "K"), (4, 0, "q"), (8, 7, "k"))

    def __init__(self):
        self.squares = []
        for row in self.START.split("/"):
            for c in row:
                self.squares += ["."] * int(c) if c.isdigit() else [c]
        self.white_to_move = True
        self.rights = 15
        self.pawn_field = ""

    def play(self, move):
        origin, target = square_index(move[:2]), square_index(move[2:4])
        piece = self.squares[origin]
        if piece == ".":
            raise ValueError(f"no piece on {move[:2]} for {move}")
        white = piece.isupper()
        kind = piece.lower()
        if kind == "k" and abs(target - origin) == 2:
            rook_from, rook_to = (origin + 3, origin + 1) if target > origin else (origin - 4, origin - 1)
            self.squares[rook_to], self.squares[rook_from] = self.squares[rook_from], "."
        if kind == "p" and origin % 8 != target % 8 and self.squares[target] == ".":
            self.squares[target + (8 if white else -8)] = "."
        promoted = len(move) > 4 and kind == "p"
        self.squares[target] = (move[4].upper() if white else move[4]) if promoted else piece
        self.squares[origin] = "."
        for bit, corner, _ in self.CORNERS:
            if corner in (origin, target):
                self.rights &= ~bit
        if kind == "k":
            self.rights &= ~(3 if white else 12)
        self.white_to_move = not white
        # One step behind the pawn's origin, seen from the pawn's own side.
        self.pawn_field = square_name(origin + (8 if white else -8)) if kind == "p" and not promoted else ""

    def epd(self):
        rows = []
        for r in range(8):
            text, empty = "", 0
            for c in self.squares[r * 8:r * 8 + 8]:
                if c == ".":
                    empty += 1
                    continue
                text += (str(empty) if empty else "") + c
                empty = 0
            rows.append(text + (str(empty) if empty else ""))
        castling = ""
        for bit, corner, letter in self.CORNERS:
            king_square = 60 if letter.isupper() else 4
            king_piece = "K" if letter.isupper() else "k"
            rook_piece = "R" if letter.isupper() else "r"
            if self.rights & bit and self.squares[king_square] == king_piece \
                    and self.squares[corner] == rook_piece:
                castling += letter
        key = " ".join(["/".join(rows), "w" if self.white_to_move else "b",
                        castling or "-", self.pawn_field or "-"])
        return key.rstrip("- ")


def root_positions(moves):
    """(text key, side to move, searched) of every position in which the
    engine chose a move, following the game's moves."""
    board = Board()
    positions = []
    for m in moves:
        if m.by_engine:
            positions.append((board.epd(), 0 if board.white_to_move else 1, m.searched))
        board.play(m.move)
    return positions


# ---------------------------------------------------------------------------
# The learn file.

@dataclass
class LearnNode:
    value: int
    weight: int
    to_move: int
    depth: int
    size: int
    from_book: int
    epd: str


def read_learn_file(path):
    """All nodes of a learn file; raises ValueError at a damaged record."""
    with open(path, "rb") as f:
        data = f.read()
    nodes, offset = [], 0
    while offset < len(data):
        if len(data) - offset < 48:
            raise ValueError(f"learn file ends inside a record at byte {offset}")
        fields = [int.from_bytes(data[offset + 4 * i:offset + 4 * i + 4], "little", signed=True)
                  for i in range(6)]
        size = fields[4]
        if size <= 48 or offset + size > len(data):
            raise ValueError(f"learn record of bad size {size} at byte {offset}")
        text = data[offset + 40:offset + size]
        nodes.append(LearnNode(*fields, text.split(b"\0", 1)[0].decode("latin-1")))
        offset += size
    return nodes


# ---------------------------------------------------------------------------
# Results.

def elo_estimate(wins, draws, losses):
    """Elo difference and its 95% interval from a match score (by the
    normal approximation of the per-game score); a bound beyond a score of
    0 or 1 is None (open)."""
    n = wins + draws + losses
    if n == 0:
        return None, None, None
    p = (wins + draws / 2) / n
    variance = (wins * (1 - p) ** 2 + draws * (0.5 - p) ** 2 + losses * p ** 2) / n
    margin = 1.96 * math.sqrt(variance / n)

    def elo(x):
        return -400 * math.log10(1 / x - 1) if 0 < x < 1 else None

    return elo(p), elo(p - margin), elo(p + margin)


def process_endings(status_file):
    try:
        with open(status_file, encoding="ascii") as f:
            return [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def clean_exit(words):
    return "exit=0" in words


# ---------------------------------------------------------------------------
# Match set-up shared by the test and the match script.

@dataclass
class MatchRun:
    workdir: str
    engine_dir: str
    pgn_file: str
    debug_file: str
    engine_status: str
    opponent_status: str
    engine_seat: str = "first"   # xboard's name for our engine in its log
    xboard_code: int = 0
    timed_out: bool = False
    xboard_output: str = ""
    seconds: float = 0.0
    polyglot_log: str = ""

    def games(self):
        try:
            with open(self.pgn_file, encoding="utf-8", errors="replace") as f:
                return parse_pgn(f.read())
        except FileNotFoundError:
            return []

    def debug_text(self):
        try:
            with open(self.debug_file, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


def prepare_engine_dir(engine, book, directory, learn=None):
    """A private copy of the engine with its book (and a learn file to
    start from, if given), as a user installs it."""
    os.makedirs(directory, exist_ok=True)
    program = os.path.join(directory, os.path.basename(engine))
    shutil.copy2(engine, program)
    if book:
        shutil.copy2(book, os.path.join(directory, BOOK_FILE))
    if learn:
        shutil.copy2(learn, os.path.join(directory, LEARN_FILE))
    return program


def play_match(engine, book, opponent, games, control, adjudication, workdir,
               engine_first=True, timeout=None, learn=None, engine_drop=(), uci=False,
               pause_ms=1000, opponent_resigns_after=0, ponder=False, cores=0, memory=0,
               variant=None, options=()):
    """Plays games between a private copy of the engine and a Debian
    opponent (or a second copy of itself) under xboard; colours alternate,
    and the engine has white in the first game when engine_first is set.
    With ponder, xboard's ponder switch is on ("hard"), and held back from
    the opponent, which thinks on its own time only. cores and memory go to
    the engine as "cores" and "memory"; options ("NAME=VALUE") are the
    engine's options xboard sets."""
    program_name, dropped = OPPONENTS[opponent]
    engine_dir = os.path.join(workdir, "engine")
    opponent_dir = os.path.join(workdir, opponent)
    if program_name is None:
        opponent_program = prepare_engine_dir(engine, book, opponent_dir, learn)
    else:
        opponent_program = find_tool(program_name)
    if not opponent_program:
        raise RuntimeError(f"{program_name} is not installed")
    home = os.path.join(workdir, "home")
    for d in (opponent_dir, home):
        os.makedirs(d, exist_ok=True)
    run = MatchRun(workdir, engine_dir, os.path.join(workdir, "games.pgn"),
                   os.path.join(workdir, "xboard-debug.log"),
                   os.path.join(workdir, "engine-status.txt"),
                   os.path.join(workdir, f"{opponent}-status.txt"),
                   polyglot_log=os.path.join(workdir, "polyglot.log"))
    us = Player(ENGINE_NAME, prepare_engine_dir(engine, book, engine_dir, learn),
                engine_dir, run.engine_status, list(engine_drop),
                uci_log=run.polyglot_log if uci else "", options=list(options))
    them = Player(opponent, opponent_program, opponent_dir, run.opponent_status,
                  dropped + (["hard"] if ponder else []), resign_after=opponent_resigns_after,
                  options=UCI_OPPONENTS.get(opponent, []))
    if opponent in UCI_OPPONENTS:
        them.uci_log = os.path.join(opponent_dir, "polyglot.log")
        if uci:
            us.uci_log = run.polyglot_log = os.path.join(engine_dir, "polyglot.log")
    first, second = (us, them) if engine_first else (them, us)
    run.engine_seat = "first" if engine_first else "second"
    arguments = xboard_arguments(first, second, games, control, adjudication,
                                 run.pgn_file, run.debug_file, pause_ms, ponder=ponder,
                                 cores=cores, memory=memory, variant=variant)
    if timeout is None:
        timeout = games * match_game_seconds(control, adjudication) + 60
    start = time.monotonic()
    with VirtualDisplay() as display:
        run.xboard_code, run.timed_out, run.xboard_output = run_xboard(
            arguments, home, display.display, timeout)
    run.seconds = time.monotonic() - start
    return run


def match_game_seconds(control, adjudication):
    """The longest a game can last on the clocks: both sides' time for the
    moves up to the draw adjudication, plus slack for xboard."""
    moves = adjudication.draw_moves or 200
    if control.per_move:
        per_side = moves * control.per_move
    elif control.increment > 0:
        per_side = control.minutes * 60 + moves * control.increment
    else:
        sessions = math.ceil(moves / control.moves) if control.moves else 1
        per_side = sessions * control.minutes * 60
    return 2 * per_side + 30


# ---------------------------------------------------------------------------
# The developers' match: N games against one opponent, with a summary.

def summarise(games, name):
    wins = draws = losses = 0
    reasons = {}
    for game in games:
        score = score_for(game, name)
        if score is None:
            outcome = "unfinished"
        else:
            outcome = {1.0: "win", 0.5: "draw", 0.0: "loss"}[score]
            wins += score == 1.0
            draws += score == 0.5
            losses += score == 0.0
        key = f"{outcome} by {termination(game)}"
        reasons[key] = reasons.get(key, 0) + 1
    return wins, draws, losses, reasons


def clock_report(runs, games, control=None):
    """Our time losses and our clock (in seconds) before our 40th move and
    at its lowest before it, game by game; under a control of sessions also
    what our clock kept at each control (the clock before the move after it,
    less the session's time that xboard adds), at its lowest in each game."""
    lost_on_time = sum(1 for g in games if termination(g) == "time forfeit"
                       and loser(g) == g.colour_of(ENGINE_NAME))
    lines = [f"our time losses: {lost_on_time}"]
    texts = []
    for run in runs:
        # xboard logs an engine by its seat, which keeps through the colour swaps.
        ours = engine_clocks(run.debug_text(), run.engine_seat)
        for clocks in (c for c in ours if c):
            at40 = clock_at_move(clocks, 40)
            low = min((c for n, c in clocks if n <= 40), default=None)
            texts.append(f"{at40 / 100:.1f}" if at40 is not None else "-")
            if low is not None:
                texts[-1] += f" (low {low / 100:.1f})"
    lines.append("our clock before move 40 [s]: " + ", ".join(texts))
    if control and control.moves and not control.increment and not control.per_move:
        base = control.minutes * 6000
        kept = []
        for run in runs:
            for clocks in (c for c in engine_clocks(run.debug_text(), run.engine_seat) if c):
                after = [clock_at_move(clocks, n + 1) for n in range(control.moves, 1000, control.moves)]
                left = [c - base for c in after if c is not None]
                kept.append(f"{min(left) / 100:.2f}" if left else "-")
        lines.append("our clock at the controls, lowest a game [s]: " + ", ".join(kept))
    return lines


def our_move_seconds(game):
    """The thinking time of each of our moves, from the comments of
    xboard's extended PGN ("{+0.15/10 3.2}": score/depth seconds)."""
    ours = game.colour_of(ENGINE_NAME)
    seconds = []
    for ply, match in enumerate(re.finditer(r"\{[^}]*?/\d+ ([\d.]+)\}", game.text)):
        if (ply % 2 == 0) == (ours == "white"):
            seconds.append(float(match.group(1)))
    return seconds


def ponder_counts(runs):
    """Ponder searches and hits as polyglot logged them for our engine:
    "go ponder" starts one, "ponderhit" turns it into the move's search."""
    searches = hits = 0
    for run in runs:
        try:
            with open(run.polyglot_log, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if "Adapter->Engine:" not in line:
                        continue
                    words = line.split()
                    if "go" in words and "ponder" in words:
                        searches += 1
                    elif "ponderhit" in words:
                        hits += 1
        except FileNotFoundError:
            pass
    return searches, hits


def thinking_report(runs, games):
    """Mean thinking time of our moves, and, for a UCI engine, the ponder
    searches and how many of them the opponent's move confirmed."""
    seconds = [s for g in games for s in our_move_seconds(g)]
    lines = []
    if seconds:
        lines.append(f"our thinking time per move: mean {sum(seconds) / len(seconds):.2f} s "
                     f"over {len(seconds)} moves")
    searches, hits = ponder_counts(runs)
    if searches:
        lines.append(f"ponder searches {searches}, hits {hits} ({100 * hits / searches:.0f}%)")
    return lines


def match_main(argv):
    parser = argparse.ArgumentParser(prog="match", description=(
        "Plays the engine against a Debian engine under headless xboard and "
        "prints the score, the ways the games ended and an Elo estimate."))
    parser.add_argument("--engine", required=True, help="the engine program to play")
    parser.add_argument("--book", help="its book (default: Morvex.bk beside it)")
    parser.add_argument("--learn", help="a learn file for the engine to start from")
    parser.add_argument("--opponent", default="fairymax", choices=sorted(OPPONENTS))
    parser.add_argument("--games", type=int, default=10)
    parser.add_argument("--tc", default="40/2", help="40/2, 40/0:30, 5+0.1 or 3 (minutes)")
    parser.add_argument("--jobs", type=int, default=1,
                        help="matches run side by side (each engine copy learns on its own)")
    parser.add_argument("--draw-moves", type=int, default=0,
                        help="adjudicate a draw after this many moves (0: never)")
    parser.add_argument("--loss-threshold", type=int, default=0,
                        help="adjudicate a loss below this many centipawns (0: never)")
    parser.add_argument("--keep", help="keep the games, logs and learn files in this directory")
    parser.add_argument("--uci", action="store_true",
                        help="play the engine in UCI mode, through polyglot")
    parser.add_argument("--ponder", action="store_true",
                        help="xboard's ponder switch on for the engine (never for the opponent)")
    parser.add_argument("--cores", type=int, default=0, help="threads for the engine (xboard's cores)")
    parser.add_argument("--memory", type=int, default=0,
                        help="hash megabytes for the engine (xboard's memory)")
    parser.add_argument("--variant", choices=["fischerandom"],
                        help="xboard's variant: fischerandom for Chess960 from random starts")
    args = parser.parse_args(argv)

    book = args.book or os.path.join(os.path.dirname(os.path.abspath(args.engine)), BOOK_FILE)
    if not os.path.exists(book):
        book = None
    # A Debian engine in our seat (to try the set-up) keeps its shim filter.
    engine_drop = OPPONENTS.get(os.path.basename(args.engine), (None, []))[1]
    control = Control.parse(args.tc)
    adjudication = Adjudication(args.loss_threshold, args.draw_moves)
    opponent_tool = OPPONENTS[args.opponent][0]
    needs_polyglot = args.uci or args.opponent in UCI_OPPONENTS
    for tool in ("xboard", "Xvfb") + ((opponent_tool,) if opponent_tool else ()) + (("polyglot",) if needs_polyglot else ()):
        if not find_tool(tool):
            print(f"match: {tool} is not installed (see .ci/gui-deps.sh)", file=sys.stderr)
            return 2
    workdir = args.keep or tempfile.mkdtemp(prefix="vintrel-match-")
    os.makedirs(workdir, exist_ok=True)
    jobs = max(1, min(args.jobs, args.games))
    shares = [args.games // jobs + (i < args.games % jobs) for i in range(jobs)]
    mode = " (UCI, through polyglot)" if args.uci else ""
    variant = f" ({args.variant})" if args.variant else ""
    print(f"{ENGINE_NAME}{mode} vs {args.opponent}{variant}: {args.games} games at {control}, "
          f"{jobs} at a time")
    print(f"games and logs in {workdir}")

    import concurrent.futures
    runs = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(play_match, args.engine, book, args.opponent, n, control,
                               adjudication, os.path.join(workdir, f"run{i + 1}"),
                               i % 2 == 0, None, args.learn, engine_drop, args.uci,
                               ponder=args.ponder, cores=args.cores, memory=args.memory,
                               variant=args.variant)
                   for i, n in enumerate(shares) if n]
        for future in futures:
            runs.append(future.result())

    games = [g for run in runs for g in run.games()]
    wins, draws, losses, reasons = summarise(games, ENGINE_NAME)
    clock_lines = clock_report(runs, games, control)
    print(f"\n+{wins} ={draws} -{losses} of {len(games)} games"
          f" (score {wins + draws / 2:g}/{wins + draws + losses})")
    for key in sorted(reasons):
        print(f"  {reasons[key]:3d}  {key}")
    elo, low, high = elo_estimate(wins, draws, losses)
    if elo is None:
        if games:
            print("Elo difference: no estimate from a clean sweep (play more games or a "
                  "closer opponent)")
    else:
        low_text = f"{low:+.0f}" if low is not None else "-inf"
        high_text = f"{high:+.0f}" if high is not None else "+inf"
        print(f"Elo difference {elo:+.0f} (95% interval {low_text} to {high_text})")
    for line in clock_lines:
        print(line)
    for line in thinking_report(runs, games):
        print(line)
    for run in runs:
        endings = process_endings(run.engine_status)
        bad = [" ".join(e) for e in endings if not clean_exit(e)]
        if run.timed_out or bad or not endings:
            print(f"warning: {run.workdir}: engine ended "
                  f"{'; '.join(bad) or 'without record'}{' (match stalled)' if run.timed_out else ''}")
    if not args.keep:
        print(f"(remove {workdir} when done)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "match":
        sys.exit(match_main(sys.argv[2:]))
    print(__doc__)
    sys.exit(2)
