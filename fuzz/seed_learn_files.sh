#!/usr/bin/env bash
# Remakes the learn-file seeds from an engine build: the learn file the
# engine writes after reading each seed book (real keys and text keys, so
# that mutations reach the lookups), and the same cut short.
#   fuzz/seed_learn_files.sh [ENGINE]      (default build/engine-compat)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
engine=${1:-$(dirname "$here")/build/engine-compat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for book in "$here"/corpus/book/*.bk; do
  name=$(basename "$book" .bk)
  cp "$engine" "$work/engine"
  cp "$book" "$work/Morvex.bk"
  rm -f "$work/learnch12.dat"
  (cd / && printf 'quit\n' | "$work/engine" >/dev/null 2>&1)
  cp "$work/learnch12.dat" "$here/corpus/learn_file/$name.dat"
  head -c 100 "$work/learnch12.dat" > "$here/corpus/learn_file/$name-cut.dat"
done
# And one with searched positions beside the book ones (fromBook 0).
cp "$here/corpus/book/small.bk" "$work/Morvex.bk"
rm -f "$work/learnch12.dat"
(cd / && printf 'force\ne2e4\nst 1\ngo\nd2d4\nquit\n' | "$work/engine" >/dev/null 2>&1)
cp "$work/learnch12.dat" "$here/corpus/learn_file/searched.dat"
ls -l "$here/corpus/learn_file"
