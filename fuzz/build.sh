#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into OUT (default: build-fuzz at the top of
# the tree). Separate from the CMake build, which uses g++.
#   fuzz/build.sh [OUT]
# With COVERAGE=1 it builds the same targets for source coverage instead
# (clang's profile instrumentation), as fuzz/coverage.sh uses them; with
# VINTREL_WERROR=1 a warning fails the build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
cxx=${CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz/build.sh: $cxx not found (apt-get install clang)" >&2; exit 2; }

targets=(command_loop fen learn_file book uci)
# The warnings of the CMake build; VINTREL_WERROR=1 (as CI sets it) makes
# them errors.
common=(-std=c++20 -g -march=x86-64 -ffp-contract=off -Wall -Wextra -Wshadow -Wpedantic
        -Wmissing-declarations -Wconversion -Wsign-conversion -I"$root/src")
[ "${VINTREL_WERROR:-0}" = 1 ] && common+=(-Werror)
if [ "${COVERAGE:-0}" = 1 ]; then
  out=$out/coverage
  module_flags=(-O1 -fprofile-instr-generate -fcoverage-mapping)
  link_flags=(-fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping)
else
  sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  module_flags=(-O1 "${sanitize[@]}" -fsanitize=fuzzer-no-link)
  link_flags=("${sanitize[@]}" -fsanitize=fuzzer)
fi
mkdir -p "$out/obj"
# A failed build must not leave older targets behind to be run.
for target in "${targets[@]}"; do rm -f "$out/fuzz_$target"; done

# The engine's modules once, every target linked against them (main.cpp is
# left out: libFuzzer brings its own main).
objects=()
pids=()
for source in "$root"/src/*.cpp "$here/fuzz_common.cpp"; do
  name=$(basename "$source" .cpp)
  [ "$name" = main ] && continue
  objects+=("$out/obj/$name.o")
  # The evaluation and the search compare numbers in every node; guiding
  # mutations by those comparisons only slows the runs five-fold, so they
  # keep edge coverage alone. The parsers keep the comparison hints.
  extra=()
  case $name in score|search) [ "${COVERAGE:-0}" = 1 ] || extra=(-fno-sanitize-coverage=trace-cmp) ;; esac
  "$cxx" "${common[@]}" "${module_flags[@]}" "${extra[@]}" -c "$source" -o "$out/obj/$name.o" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

pids=()
for target in "${targets[@]}"; do
  "$cxx" "${common[@]}" "${module_flags[@]}" "${link_flags[@]}" "$here/fuzz_$target.cpp" \
    "${objects[@]}" -o "$out/fuzz_$target" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
echo "fuzz targets in $out: ${targets[*]/#/fuzz_}"
