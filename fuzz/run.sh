#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), all at
# once, from the seed corpus in fuzz/corpus plus what earlier runs found
# (kept in OUT/corpus). Prints executions and coverage per target; exits
# non-zero if any target found a crash, a leak or a hang (its input is
# then in ARTIFACT_DIR, default OUT/artifacts).
#   fuzz/run.sh [SECONDS] [TARGET...]       e.g. fuzz/run.sh 3600 fen
# OUT is build-fuzz at the top of the tree, or $FUZZ_OUT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
shift || true
out=${FUZZ_OUT:-$root/build-fuzz}
artifacts=${ARTIFACT_DIR:-$out/artifacts}/fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_loop fen learn_file book uci)

"$here/build.sh" "$out" >/dev/null
mkdir -p "$artifacts"

# Input sizes: a command session may span many lines; files to read stay
# small so that each load is quick.
declare -A max_len=([command_loop]=4096 [fen]=256 [learn_file]=4096 [book]=4096 [uci]=4096)

pids=()
for target in "${targets[@]}"; do
  [ -x "$out/fuzz_$target" ] || { echo "fuzz/run.sh: no target $target" >&2; exit 2; }
  mkdir -p "$out/corpus/$target"
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$out/fuzz_$target" "$out/corpus/$target" "$here/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=20 \
      -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" >"$out/fuzz_$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$out/fuzz_$target.log
  if wait "${pids[$i]}"; then verdict=ok; else verdict=FOUND; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  corpus=$(ls "$out/corpus/$target" | wc -l)
  printf '%-13s %s  %s executions, %s, corpus %s new inputs\n' \
    "$target" "$verdict" "${runs:-?}" "${cov:-cov: ?}" "$corpus"
  if [ $verdict = FOUND ]; then
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -5 | sed 's/^/    /'
    echo "    full log: $log"
  fi
done
exit $status
