#!/usr/bin/env bash
# Source coverage of the engine's modules reached by the fuzz corpora
# (the seeds plus what fuzz/run.sh found): replays every corpus through
# targets built for coverage and prints llvm-cov's line and branch report.
#   fuzz/coverage.sh [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_OUT:-$root/build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_loop fen learn_file book uci)
version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
profdata=$(command -v llvm-profdata-"$version" || command -v llvm-profdata)
cov=$(command -v llvm-cov-"$version" || command -v llvm-cov)

COVERAGE=1 "$here/build.sh" "$out" >/dev/null
rm -rf "$out/coverage/profiles"
mkdir -p "$out/coverage/profiles"
objects=()
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  LLVM_PROFILE_FILE="$out/coverage/profiles/$target.profraw" \
    "$out/coverage/fuzz_$target" -runs=0 -close_fd_mask=3 \
    "$out/corpus/$target" "$here/corpus/$target" >/dev/null 2>&1
  objects+=(-object "$out/coverage/fuzz_$target")
done
"$profdata" merge -sparse "$out"/coverage/profiles/*.profraw -o "$out/coverage/fuzz.profdata"
"$cov" report "${objects[@]:1}" -instr-profile="$out/coverage/fuzz.profdata" \
  "$root"/src/*.cpp | sed "s|$root/||"
