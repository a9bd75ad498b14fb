#!/usr/bin/env bash
# Native fuzzing of the readers of outside data (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), built into $BUILD_DIR/fuzz from tests/fuzz/.
#
#   scripts/fuzz.sh NAME SECONDS   # run one fuzzer (xml, payload, ...) for SECONDS; new inputs go to
#                                  # $BUILD_DIR/fuzz/work/NAME, crash inputs to $BUILD_DIR/fuzz/findings
#   scripts/fuzz.sh --ci [SECONDS] # replay every corpus (and the generated large inputs), then run
#                                  # each fuzzer for SECONDS (default 8); fails on any report
#   scripts/fuzz.sh --list         # the fuzzers' names
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
FUZZ_DIR=$BUILD_DIR/fuzz
CORPUS=$ROOT/tests/fuzz/corpus
JOBS=${JOBS:-4}

# The build's output goes to its log; a failure shows its end.
build() {
  CC=clang CXX=clang++ cmake -S "$ROOT/tests/fuzz" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$FUZZ_DIR/logs/build.log" 2>&1 &&
    cmake --build "$FUZZ_DIR" -j "$JOBS" >>"$FUZZ_DIR/logs/build.log" 2>&1 ||
    { tail -n 40 "$FUZZ_DIR/logs/build.log" >&2; echo "building the fuzzers failed" >&2; return 1; }
}

names() { for f in "$ROOT"/tests/fuzz/*_fuzzer.cpp; do basename "$f" _fuzzer.cpp; done; }

# Large inputs made at run time rather than kept in the tree.
generate() {
  local out=$FUZZ_DIR/generated
  mkdir -p "$out/xml"
  [ -f "$out/xml/attribute-100MiB" ] ||
    { printf '\177<a b="'; head -c 104857600 /dev/zero | tr '\0' x; printf '"/>'; } >"$out/xml/attribute-100MiB"
}

# Runs every kept input of a fuzzer once; a crash, a sanitizer report or a broken invariant fails.
replay() {
  local name=$1 inputs=()
  mapfile -t inputs < <(find "$CORPUS/$name" "$FUZZ_DIR/generated/$name" -type f 2>/dev/null | sort)
  [ ${#inputs[@]} -gt 0 ] || return 0
  "$FUZZ_DIR/${name}_fuzzer" -rss_limit_mb=4096 -timeout=120 "${inputs[@]}" >"$FUZZ_DIR/logs/replay-$name.log" 2>&1 ||
    { tail -n 40 "$FUZZ_DIR/logs/replay-$name.log" >&2; echo "corpus replay of $name failed" >&2; return 1; }
  echo "$name: ${#inputs[@]} kept inputs replayed"
}

run() {
  local name=$1 seconds=$2
  mkdir -p "$FUZZ_DIR/work/$name" "$FUZZ_DIR/findings"
  "$FUZZ_DIR/${name}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$FUZZ_DIR/findings/$name-" "$FUZZ_DIR/work/$name" "$CORPUS/$name" \
    >"$FUZZ_DIR/logs/run-$name.log" 2>&1 ||
    { tail -n 40 "$FUZZ_DIR/logs/run-$name.log" >&2; echo "fuzzer $name reported a finding (see $FUZZ_DIR/findings)" >&2; return 1; }
  echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$FUZZ_DIR/logs/run-$name.log" | grep -o '[0-9]*$') runs in ${seconds}s"
}

mkdir -p "$FUZZ_DIR/logs"
case "${1:-}" in
--list) names ;;
--ci)
  build
  generate
  for name in $(names); do replay "$name"; done
  for name in $(names); do run "$name" "${2:-8}"; done
  ;;
'' | -*) sed -n '2,10p' "$0" >&2; exit 2 ;;
*)
  [ -f "$ROOT/tests/fuzz/$1_fuzzer.cpp" ] || { echo "no fuzzer $1 (scripts/fuzz.sh --list)" >&2; exit 2; }
  build
  run "$1" "${2:-60}"
  ;;
esac
