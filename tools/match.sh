#!/usr/bin/env bash
# A match for developers (not CI): N games of the engine against a Debian
# engine under headless xboard, the same set-up as the end-to-end test.
# Prints wins, draws and losses, how the games ended and an Elo estimate
# with its 95% margin.
#
#   tools/match.sh [OPTIONS] OPPONENT        OPPONENT: fairymax hoichess phalanx sjeng
#                                            or vintrel-default (the engine itself on one
#                                            thread with the default tables)
#     -n GAMES     number of games (default 10; colours alternate)
#     -t CONTROL   40/2 (40 moves in 2 minutes, default), 40/0:30, 5+0.1, 3
#     -j JOBS      matches side by side (default 1; each engine copy learns on its own)
#     -e ENGINE    the program to play (default build/engine, build/engine-compat
#                  on processors without x86-64-v3)
#     -l LEARN     a learn file for the engine to start from
#     -k DIR       keep the games, xboard logs and learn files in DIR
#     -a           adjudicate: a loss below -7 pawns agreed by both, a draw after 80 moves
#     -u           play the engine in UCI mode, through polyglot (as xboard runs UCI engines)
#     -c CORES     threads for the engine (xboard's "cores")
#     -m MB        hash megabytes for the engine (xboard's "memory")
#
# Install the opponents with: sudo bash .ci/gui-deps.sh --match-opponents
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

games=10 control=40/2 jobs=1 engine="" learn="" keep="" adjudicate=() uci=() sizes=()
while getopts "n:t:j:e:l:k:c:m:auh" option; do
  case $option in
    n) games=$OPTARG ;;
    t) control=$OPTARG ;;
    j) jobs=$OPTARG ;;
    e) engine=$OPTARG ;;
    l) learn=$OPTARG ;;
    k) keep=$OPTARG ;;
    a) adjudicate=(--loss-threshold 700 --draw-moves 80) ;;
    u) uci=(--uci) ;;
    c) sizes+=(--cores "$OPTARG") ;;
    m) sizes+=(--memory "$OPTARG") ;;
    *) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
opponent=$1

if [ -z "$engine" ]; then
  engine=$root/build/engine
  grep -qw avx2 /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo || engine=$root/build/engine-compat
fi
[ -x "$engine" ] || { echo "match.sh: no engine at $engine (build it first)" >&2; exit 2; }

args=(--engine "$engine" --opponent "$opponent" --games "$games" --tc "$control" --jobs "$jobs")
[ -n "$learn" ] && args+=(--learn "$learn")
[ -n "$keep" ] && args+=(--keep "$keep")
exec python3 "$root/tests/gui/xbmatch.py" match "${args[@]}" "${adjudicate[@]}" "${uci[@]}" "${sizes[@]}"
