#!/usr/bin/env python3
"""Writes tests/chess960-perft.txt, the Chess960 perft reference table.

Not part of the test run: it needs Stockfish (Debian's package, in
/usr/games), whose "go perft N" with UCI_Chess960 on is the independent
count. Run it again only to rebuild the table:

    python3 tools/chess960_perft_reference.py [--stockfish PATH] [--seed N]

The engine's generator makes queen and knight promotions only. Every row is
therefore at a depth where no pawn can promote: a pawn that needs more
moves to reach its last rank than its side makes within the depth never
promotes, so both generators count the same tree. The start positions
(depth 4) have no pawn past its third rank; the middlegame positions come
from random walks of Stockfish's own legal moves from random starts, kept
when they hold castling rights of the kinds the table must cover, and a few
written by hand (a rook that shields the king's target square).
"""

import argparse
import random
import subprocess
import sys

# Every kind of castling right the table must hold, at least MIN_OF_KIND times.
KINDS = ("rook-beside-king", "king-on-b-or-g", "rook-on-its-target", "king-on-its-target",
         "through-attacked-square", "legal-castling", "black-to-move")
MIN_OF_KIND = 4
MIDDLEGAMES = 36
NODE_CAP = 25_000_000

# Written by hand: a castling the rook's own start square made look safe.
HAND_WRITTEN = [
    "4k3/8/8/8/8/8/8/qRK5 w B - 0 1",  # queen a1 behind rook b1: O-O-O leaves c1 in check
    "4k3/8/8/8/8/8/8/5KRr w G - 0 1",  # rook h1 behind rook g1: O-O leaves g1 in check
    "5KRr/8/8/8/8/8/8/4k3 b - - 0 1",  # no right: the same board without castling
    "Qrk5/8/8/8/8/8/8/4K3 b b - 0 1",
    "r1k1r3/8/8/8/8/8/8/R1K1R3 w EAea - 0 1",  # king on its queen-side target already
    "1r3kr1/8/8/8/8/8/8/1R3KR1 b GBgb - 0 1",  # rooks beside and far from the king
    "rk5r/p7/8/8/8/8/7P/RK5R w HAha - 0 1",  # king on b, both castlings open
    "r5kr/7p/8/8/3b4/8/P7/R5KR w HAha - 0 1",  # king on g; the bishop eyes the path
    "2r1k1r1/8/8/8/8/8/8/2R1K1R1 w GCgc - 0 1",  # king and rooks already on their targets
]


def start_position(number):
    """The back rank of Chess960 start number (0-959), by the usual numbering."""
    rank = [None] * 8
    n, b1 = divmod(number, 4)
    rank[2 * b1 + 1] = "B"
    n, b2 = divmod(n, 4)
    rank[2 * b2] = "B"
    n, q = divmod(n, 6)
    free = [i for i in range(8) if rank[i] is None]
    rank[free[q]] = "Q"
    knights = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)][n]
    free = [i for i in range(8) if rank[i] is None]
    for k in knights:
        rank[free[k]] = "N"
    free = [i for i in range(8) if rank[i] is None]
    for square, piece in zip(free, "RKR"):
        rank[square] = piece
    return "".join(rank)


def start_fen(number):
    back = start_position(number)
    return f"{back.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{back} w KQkq - 0 1"


class Stockfish:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name UCI_Chess960 value true")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("stockfish ended")
            line = line.strip()
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def set(self, fen, moves=()):
        self.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))

    def divide(self, depth):
        self.send(f"go perft {depth}")
        lines = self.wait_for("Nodes searched")
        moves = {}
        for line in lines:
            if ":" in line and not line.startswith("Nodes"):
                move, count = line.split(":")
                moves[move.strip()] = int(count)
        return moves, int(lines[-1].split(":")[1])

    def fen_and_checkers(self):
        self.send("d")
        lines = self.wait_for("Checkers")
        fen = next(line for line in lines if line.startswith("Fen:"))[5:]
        return fen, lines[-1][len("Checkers:"):].strip()


def parse(fen):
    fields = fen.split()
    board = {}
    for r, row in enumerate(fields[0].split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board[(7 - r, f)] = c
                f += 1
    return board, fields[1], fields[2]


def rights(board, castling):
    """(colour, king file, rook file) of each right of a Shredder field."""
    out = []
    if castling == "-":
        return out
    for c in castling:
        white = c.isupper()
        rank = 0 if white else 7
        king = next(f for f in range(8) if board.get((rank, f)) == ("K" if white else "k"))
        out.append(("w" if white else "b", king, ord(c.lower()) - ord("a")))
    return out


def promotion_free_depth(board, side, depth):
    """Whether no pawn can promote within depth plies."""
    moves = {side: (depth + 1) // 2, "b" if side == "w" else "w": depth // 2}
    for (rank, _), piece in board.items():
        if piece == "P" and 7 - rank - (1 if rank == 1 else 0) <= moves["w"]:
            return False
        if piece == "p" and rank - (1 if rank == 6 else 0) <= moves["b"]:
            return False
    return True


def kinds_of(fen, legal, checkers):
    board, side, castling = parse(fen)
    kinds = set()
    if side == "b":
        kinds.add("black-to-move")
    for colour, king, rook in rights(board, castling):
        king_side = rook > king
        if abs(rook - king) == 1:
            kinds.add("rook-beside-king")
        if king in (1, 6):
            kinds.add("king-on-b-or-g")
        if rook == (5 if king_side else 3):
            kinds.add("rook-on-its-target")
        if king == (6 if king_side else 2):
            kinds.add("king-on-its-target")
        if colour != side:
            continue
        rank = 0 if colour == "w" else 7
        name = "abcdefgh"
        move = f"{name[king]}{rank + 1}{name[rook]}{rank + 1}"
        span = [king, rook, 6 if king_side else 2, 5 if king_side else 3]
        clear = all((rank, f) not in board or f in (king, rook) for f in range(min(span), max(span) + 1))
        if move in legal:
            kinds.add("legal-castling")
        elif clear and not checkers:
            kinds.add("through-attacked-square")
    return kinds


def x_fen(fen):
    """The same position with X-FEN letters: K/Q/k/q for the outermost rook."""
    board, _, castling = parse(fen)
    if castling == "-":
        return fen
    letters = ""
    for c in castling:
        white = c.isupper()
        rank = 0 if white else 7
        rook = ord(c.lower()) - ord("a")
        king = next(f for f in range(8) if board.get((rank, f)) == ("K" if white else "k"))
        beyond = range(rook + 1, 8) if rook > king else range(0, rook)
        outer = not any(board.get((rank, f)) == ("R" if white else "r") for f in beyond)
        letter = ("k" if rook > king else "q") if outer else c.lower()
        letters += letter.upper() if white else letter
    fields = fen.split()
    fields[2] = letters
    return " ".join(fields)


def walk(sf, rng):
    """A random game from a random start, avoiding king and rook moves but
    for a castling now and then; yields every position it passes."""
    start = start_fen(rng.randrange(960))
    moves = []
    for ply in range(rng.randrange(10, 30)):
        sf.set(start, moves)
        legal, _ = sf.divide(1)
        fen, checkers = sf.fen_and_checkers()
        if ply >= 6:
            yield fen, legal, checkers
        board, _, _ = parse(fen)
        choices = []
        for move in legal:
            piece = board.get((int(move[1]) - 1, ord(move[0]) - ord("a")), "").lower()
            target = board.get((int(move[3]) - 1, ord(move[2]) - ord("a")), "")
            castles = piece == "k" and target.lower() == "r" and target.isupper() == board[
                (int(move[1]) - 1, ord(move[0]) - ord("a"))].isupper()
            if castles:
                choices += [move] if rng.random() < 0.3 else []
            elif piece in ("k", "r"):
                continue
            else:
                choices += [move] * (3 if piece in ("n", "b", "q") else 1)
        if not choices:
            return
        moves.append(rng.choice(choices))


def choose_depth(sf, fen):
    board, side, _ = parse(fen)
    sf.set(fen)
    for depth in (6, 5, 4):
        if not promotion_free_depth(board, side, depth):
            continue
        _, nodes = sf.divide(depth)
        if nodes <= NODE_CAP or depth == 4:
            return depth, nodes
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--stockfish", default="/usr/games/stockfish")
    ap.add_argument("--seed", type=int, default=960)
    ap.add_argument("--out", default="tests/chess960-perft.txt")
    args = ap.parse_args()
    sf = Stockfish(args.stockfish)
    rng = random.Random(args.seed)

    rows = []
    for number in range(960):
        sf.set(start_fen(number))
        _, nodes = sf.divide(4)
        rows.append((start_fen(number), 4, nodes, f"start {number}"))

    counts = {k: 0 for k in KINDS}
    middle = []
    for fen in HAND_WRITTEN:
        sf.set(fen)
        legal, _ = sf.divide(1)
        _, checkers = sf.fen_and_checkers()
        depth, nodes = choose_depth(sf, fen)
        kinds = kinds_of(fen, legal, checkers)
        middle.append((fen, depth, nodes, "hand: " + " ".join(sorted(kinds))))
        for k in kinds:
            counts[k] += 1
    seen = set(fen for fen, *_ in middle)
    while len(middle) < MIDDLEGAMES or min(counts.values()) < MIN_OF_KIND:
        for fen, legal, checkers in walk(sf, rng):
            kinds = kinds_of(fen, legal, checkers)
            wanted = [k for k in kinds if counts[k] < MIN_OF_KIND]
            if fen in seen or not kinds - {"black-to-move"}:
                continue
            if not wanted and (len(middle) >= MIDDLEGAMES or rng.random() > 0.05):
                continue
            chosen = choose_depth(sf, fen)
            if not chosen or chosen[1] > 3 * NODE_CAP:
                continue
            seen.add(fen)
            middle.append((fen, chosen[0], chosen[1], " ".join(sorted(kinds))))
            for k in kinds:
                counts[k] += 1
            break
    # Every other middlegame row in X-FEN: both forms must read alike.
    middle = [(x_fen(fen) if i % 2 else fen, d, n, c) for i, (fen, d, n, c) in enumerate(middle)]

    with open(args.out, "w") as out:
        out.write("# Chess960 perft: FEN; depth; leaves, as Stockfish 15.1's \"go perft\" with\n")
        out.write("# UCI_Chess960 on counts them. Written by tools/chess960_perft_reference.py\n")
        out.write("# (see there): every row is at a depth where no pawn can promote, so the\n")
        out.write("# engine's queen-and-knight promotions count the same tree. The 960 start\n")
        out.write("# positions in X-FEN (KQkq) at depth 4, then middlegames with castling\n")
        out.write("# rights of every kind, every other one in X-FEN, the rest Shredder-FEN.\n")
        out.write(f"# Kinds covered (rows): {', '.join(f'{k} {counts[k]}' for k in KINDS)}\n")
        for fen, depth, nodes, comment in rows + middle:
            out.write(f"{fen}; {depth}; {nodes}  # {comment}\n")
    print(f"wrote {len(rows) + len(middle)} rows; kinds: {counts}")


if __name__ == "__main__":
    main()
