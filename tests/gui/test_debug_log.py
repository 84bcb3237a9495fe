#!/usr/bin/env python3
"""The game tests' reading of xboard's debug log, on short transcripts: which
of the engine's moves after the end of a game are faults (stale moves that
xboard could take for moves of the next game) and which are instant replies
that crossed the "result" in the pipe."""

import sys

import xbmatch

# The opponent resigns along with its move; xboard hands the move on and
# ends the game in the same millisecond.
ENDING = """\
1000 >first : e7e5
1000 >first : result 1-0 {Black resigns}
1000 >first : force
1000 >first : ping 3
"""

CASES = [
    # (what it shows, the engine's lines after the ending, ended, stale, instant)
    ("a search the end stopped", "1002 <first : pong 3\n", 1, 0, 0),
    ("a search that did not listen", "1400 <first :  9  13  44  2078360 g1f3\n"
     "3000 <first : move g1f3\n3001 <first : pong 3\n", 1, 1, 0),
    ("a search that stopped and still moved", "1001 <first :  1  5  0  9 g1f3\n"
     "1001 <first : move g1f3\n1002 <first : pong 3\n", 1, 1, 0),
    ("a silent search that moved late", "1900 <first : move g1f3\n", 1, 1, 0),
    ("a book reply sent before the end was read", "1001 <first : move g1f3\n"
     "1002 <first : pong 3\n", 1, 0, 1),
]


def main():
    failures = 0
    for name, replies, ended, stale, instant in CASES:
        got = xbmatch.endings_while_thinking("1000 >first : new\n" + ENDING + replies, "first")
        counts = (got[0], len(got[1]), len(got[2]))
        if counts != (ended, stale, instant):
            print(f"FAIL: {name}: ended, stale, instant = {counts}, "
                  f"expected {(ended, stale, instant)}")
            failures += 1
    # The engine's own move after the opponent's is no ending at all.
    played = "1000 >first : new\n1000 >first : e7e5\n1001 <first : move g1f3\n" \
             "1500 >first : result 1-0 {Black resigns}\n"
    if xbmatch.endings_while_thinking(played, "first") != (0, [], []):
        print("FAIL: a move before the end was counted as one after it")
        failures += 1
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} transcripts read as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
