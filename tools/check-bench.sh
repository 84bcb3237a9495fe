#!/usr/bin/env bash
# The search signatures, checked: runs build/bench and build/bench-compat at
# their default depth, in the classic mode and in the modern mode ("bench
# modern"), and fails when, for either mode,
#   - the two builds print different lines for any position or a different
#     node total,
#   - the best move, score or depth of a position differs from the mode's
#     table (tests/bench-moves.txt, tests/bench-moves-modern.txt), or
#   - (unless --moves-only) the node total differs from the newest line of
#     the history that quotes one: "Bench: N" for the classic mode, "Bench
#     modern: N" for the modern one.
# A commit that changes what a mode computes states its new total in its
# message and rewrites the tables (--write-moves). A merge of two such lines
# of work states the totals of the merged result in its own message.
#
#   tools/check-bench.sh [--moves-only] [--write-moves] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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

# check_mode NAME TABLE QUOTE [BENCH ARGS...]
check_mode() {
  local name=$1 table=$2 quote=$3
  shift 3
  local -A total lines
  local program out
  for program in bench bench-compat; do
    [ -x "$build/$program" ] || { echo "check-bench: $build/$program is not built" >&2; exit 2; }
    out=$("$build/$program" "$@")
    total[$program]=$(sed -n 's/^nodes \([0-9]*\) ms .*/\1/p' <<<"$out")
    # Position, depth, move and score; the node counts are checked by the total.
    lines[$program]=$(grep -E '^ *[0-9]+ depth ' <<<"$out" | awk '{ print $1, $3, $5, $7 }')
    [ -n "${total[$program]}" ] || { echo "check-bench: $program printed no node total" >&2; exit 1; }
  done
  echo "bench $name: nodes ${total[bench]}, bench-compat: nodes ${total[bench-compat]}"

  if [ "${total[bench]}" != "${total[bench-compat]}" ]; then
    echo "check-bench: the $name builds differ: bench ${total[bench]}, bench-compat ${total[bench-compat]}" >&2
    fail=1
  fi
  if [ "${lines[bench]}" != "${lines[bench-compat]}" ]; then
    echo "check-bench: the $name builds choose differently (position depth move score):" >&2
    diff <(echo "${lines[bench]}") <(echo "${lines[bench-compat]}") | sed 's/^/  /' >&2 || true
    fail=1
  fi

  if [ $write_moves = 1 ]; then
    {
      if [ "$name" = classic ]; then
        echo "# Bench positions at the default depth: position, depth reached, best move,"
        echo "# shown score. Written by tools/check-bench.sh --write-moves."
      else
        echo "# Bench positions at the $name search's default depth: position, depth"
        echo "# reached, best move, shown score. Written by tools/check-bench.sh --write-moves."
      fi
      echo "${lines[bench]}"
    } >"$table"
    echo "check-bench: wrote $table"
  else
    local expected
    expected=$(grep -v '^#' "$table")
    if [ "${lines[bench]}" != "$expected" ]; then
      echo "check-bench: $name moves differ from ${table#"$root"/} (< table, > bench):" >&2
      diff <(echo "$expected") <(echo "${lines[bench]}") | sed 's/^/  /' >&2 || true
      fail=1
    fi
  fi

  if [ $moves_only = 0 ]; then
    # The newest quote in history order (a merge before its parents).
    local quoted
    quoted=$(git -C "$root" log --format=%B 2>/dev/null |
             awk -v q="$quote" 'index($0, q) == 1 && substr($0, length(q) + 1) ~ /^[0-9]+ *$/ && !found { print substr($0, length(q) + 1) + 0; found = 1 }' || true)
    if [ -z "$quoted" ]; then
      echo "check-bench: no commit message quotes a $name node total (${quote}N)" >&2
      fail=1
    elif [ "${total[bench]}" != "$quoted" ] || [ "${total[bench-compat]}" != "$quoted" ]; then
      echo "check-bench: the $name node total differs from the last commit's $quote$quoted" \
           "(bench ${total[bench]}, bench-compat ${total[bench-compat]})" >&2
      fail=1
    else
      echo "check-bench: $name node total agrees with $quote$quoted"
    fi
  fi
}

check_mode classic "$root/tests/bench-moves.txt" "Bench: "
check_mode modern "$root/tests/bench-moves-modern.txt" "Bench modern: " modern
exit $fail
