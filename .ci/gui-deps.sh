#!/usr/bin/env bash
# Installs what the end-to-end games and the fuzz targets need, when it is
# missing: Debian's xboard, Xvfb and fairymax (the referee, its display and
# the opponent), pychess (the second GUI), polyglot (xboard's adapter for
# the engine in UCI mode), gnome-chess (a GUI that names no clock), stockfish
# (the reference for the UCI transcripts), python3 for the match scripts,
# node and npm for the game driven by npm's node-uci, clang for libFuzzer
# and clang-format for the format check. Run it as root.
# With --match-opponents it adds the other engines tools/match.sh can play.
set -euo pipefail

have() { command -v "$1" >/dev/null 2>&1 || [ -x "/usr/games/$1" ]; }

wanted=()
have xboard || wanted+=(xboard)
have Xvfb || wanted+=(xvfb)
have fairymax || wanted+=(fairymax)
have pychess || wanted+=(pychess)
have polyglot || wanted+=(polyglot)
have gnome-chess || wanted+=(gnome-chess)
have stockfish || wanted+=(stockfish)
have python3 || wanted+=(python3)
have node || wanted+=(nodejs)
have npm || wanted+=(npm)
have clang++ || wanted+=(clang)
have clang-format-14 || have clang-format || wanted+=(clang-format)
if [ "${1:-}" = --match-opponents ]; then
  have hoichess || wanted+=(hoichess)
  have phalanx || wanted+=(phalanx)
  have sjeng || wanted+=(sjeng)
fi

if [ ${#wanted[@]} -gt 0 ]; then
  echo "gui-deps: installing ${wanted[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}" >/dev/null
fi

# npm's node-uci (a UCI client nobody here wrote) and chess.js (its
# referee) for the game test they drive, into build/npm, where that test
# looks for them.
root=$(cd "$(dirname "$0")/.." && pwd)
if command -v npm >/dev/null && [ ! -d "$root/build/npm/node_modules/node-uci" ]; then
  echo "gui-deps: installing node-uci and chess.js into build/npm"
  npm install --no-save --silent --prefix "$root/build/npm" node-uci chess.js ||
    echo "gui-deps: npm could not install node-uci and chess.js: their game test will skip"
fi
