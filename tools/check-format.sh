#!/usr/bin/env bash
# Checks every C++ source of the tree against .clang-format (clang-format 14)
# and prints the differences; exits 1 when a file differs.
#   tools/check-format.sh [--report]
# --report prints only how many lines a reformat would change, per file and
# in all, and exits 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then format=$candidate; break; fi
done
[ -n "$format" ] || { echo "check-format: clang-format not found (apt-get install clang-format)" >&2; exit 2; }
report=0
[ "${1:-}" = --report ] && report=1

total=0
files=0
while IFS= read -r file; do
  changed=$("$format" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
  [ "$changed" -gt 0 ] || continue
  files=$((files + 1))
  total=$((total + changed))
  if [ $report = 1 ]; then
    printf '%5d %s\n' "$changed" "$file"
  else
    "$format" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
  fi
done < <(git ls-files '*.cpp' '*.h')
echo "check-format: $total lines in $files files differ from .clang-format"
[ $report = 1 ] || [ $total = 0 ]
