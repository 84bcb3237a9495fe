#!/usr/bin/env bash
# The search signature, checked: runs build/bench and build/bench-compat at
# their default depth and fails when
#   - the two builds print different lines for any position or a different
#     node total,
#   - the best move, score or depth of a position differs from the table
#     tests/bench-moves.txt, or
#   - (unless --moves-only) the node total differs from the "Bench: N" line
#     of the newest commit message that quotes one.
# A commit that changes what the search computes states the new total in its
# message and rewrites the table (--write-moves). A merge of two such lines of
# work states the total of the merged result in its own message.
#
#   tools/check-bench.sh [--moves-only] [--write-moves] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
table=$root/tests/bench-moves.txt
moves_only=0
write_moves=0
build=$root/build
for arg in "$@"; do
  case $arg in
    --moves-only) moves_only=1 ;;
    --write-moves) write_moves=1 ;;
    -*) echo "check-bench: unknown option $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

fail=0
declare -A total lines
for program in bench bench-compat; do
  [ -x "$build/$program" ] || { echo "check-bench: $build/$program is not built" >&2; exit 2; }
  out=$("$build/$program")
  total[$program]=$(sed -n 's/^nodes \([0-9]*\) ms .*/\1/p' <<<"$out")
  # Position, depth, move and score; the node counts are checked by the total.
  lines[$program]=$(grep -E '^ *[0-9]+ depth ' <<<"$out" | awk '{ print $1, $3, $5, $7 }')
  [ -n "${total[$program]}" ] || { echo "check-bench: $program printed no node total" >&2; exit 1; }
done
echo "bench: nodes ${total[bench]}, bench-compat: nodes ${total[bench-compat]}"

if [ "${total[bench]}" != "${total[bench-compat]}" ]; then
  echo "check-bench: the builds differ: bench ${total[bench]}, bench-compat ${total[bench-compat]}" >&2
  fail=1
fi
if [ "${lines[bench]}" != "${lines[bench-compat]}" ]; then
  echo "check-bench: the builds choose differently (position depth move score):" >&2
  diff <(echo "${lines[bench]}") <(echo "${lines[bench-compat]}") | sed 's/^/  /' >&2 || true
  fail=1
fi

if [ $write_moves = 1 ]; then
  {
    echo "# Bench positions at the default depth: position, depth reached, best move,"
    echo "# shown score. Written by tools/check-bench.sh --write-moves."
    echo "${lines[bench]}"
  } >"$table"
  echo "check-bench: wrote $table"
else
  expected=$(grep -v '^#' "$table")
  if [ "${lines[bench]}" != "$expected" ]; then
    echo "check-bench: moves differ from tests/bench-moves.txt (< table, > bench):" >&2
    diff <(echo "$expected") <(echo "${lines[bench]}") | sed 's/^/  /' >&2 || true
    fail=1
  fi
fi

if [ $moves_only = 0 ]; then
  # The newest quote in history order (a merge before its parents).
  quoted=$(git -C "$root" log --format=%B 2>/dev/null | awk '/^Bench: [0-9]+ *$/ && !found { print $2; found = 1 }' || true)
  if [ -z "$quoted" ]; then
    echo "check-bench: no commit message quotes a node total (Bench: N)" >&2
    fail=1
  elif [ "${total[bench]}" != "$quoted" ] || [ "${total[bench-compat]}" != "$quoted" ]; then
    echo "check-bench: the node total differs from the last commit's Bench: $quoted" \
         "(bench ${total[bench]}, bench-compat ${total[bench-compat]})" >&2
    fail=1
  else
    echo "check-bench: node total agrees with Bench: $quoted"
  fi
fi
exit $fail
