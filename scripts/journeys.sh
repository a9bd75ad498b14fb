#!/usr/bin/env bash
# Journeys soak: generated products driven through the built installer, seed after seed, several
# side by side (tests/journeys/).
#   scripts/journeys.sh [SEEDS] [MINUTES]
# SEEDS: "7", "1-500" or "3,9,12" (default: seeds from a start of its own, as many as MINUTES
# allow); MINUTES: stop starting new seeds after this long (default 10; 0: until the seeds end).
# JOBS journeys at once (default 2); the build in BUILD_DIR (default build/) is used as it is.
# Each failing seed's report goes to build/journeys/failed-SEED.txt; the summary names them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-2}
SEEDS=${1:-}
MINUTES=${2:-10}
PROGRAM="$BUILD_DIR/bin/journeys_tests.exe"
OUT="$BUILD_DIR/journeys"
[ -x "$BUILD_DIR/wine-run.sh" ] && [ -f "$PROGRAM" ] || {
  echo "no build with the journeys in $BUILD_DIR: build first (cmake --build build)" >&2
  exit 2
}
mkdir -p "$OUT"
rm -f "$OUT"/worker-*.txt

# The seeds, one a line, into a file the workers share.
expand() {
  local item
  for item in ${1//,/ }; do
    if [[ $item == *-* ]]; then seq "${item%-*}" "${item#*-}"; else echo "$item"; fi
  done
}
if [ -n "$SEEDS" ]; then
  expand "$SEEDS" >"$OUT/seeds.txt"
else
  start=$(( ($(date +%s) % 100000) * 1000 + 100000 ))
  seq "$start" $((start + 999999)) >"$OUT/seeds.txt"
fi

# The test run's display and Wine server, unless a test run keeps them already.
started_display=0
if ! "$BUILD_DIR/xvfb.sh" --display >/dev/null 2>&1; then
  "$BUILD_DIR/xvfb.sh" --start
  started_display=1
fi
"$BUILD_DIR/wine-run.sh" --start-server
finish() {
  if [ $started_display = 1 ]; then
    "$BUILD_DIR/wine-run.sh" --stop-server || true
    "$BUILD_DIR/xvfb.sh" --stop || true
  fi
}
trap finish EXIT

deadline=0
[ "$MINUTES" -gt 0 ] && deadline=$(( $(date +%s) + MINUTES * 60 ))
total=$(wc -l <"$OUT/seeds.txt")

# Worker k takes the seeds k, k+JOBS, k+2*JOBS... of the list.
worker() {
  local k=$1 line=0 seed log
  while read -r seed; do
    line=$((line + 1))
    [ $(( (line - 1) % JOBS )) -eq "$k" ] || continue
    [ "$deadline" -gt 0 ] && [ "$(date +%s)" -ge "$deadline" ] && break
    log="$OUT/run-$seed.txt"
    if QUIRN_JOURNEY_SEEDS=$seed timeout 900 "$BUILD_DIR/wine-run.sh" "$PROGRAM" >"$log" 2>&1; then
      grep -a '^\[journey\] seed' "$log" >>"$OUT/worker-$k.txt" || echo "[journey] seed $seed: no report" >>"$OUT/worker-$k.txt"
      rm -f "$log"
    else
      grep -a '^\[journey\] seed' "$log" >>"$OUT/worker-$k.txt" || echo "[journey] seed $seed: 0 of 0 steps, FAILED (no report)" >>"$OUT/worker-$k.txt"
      mv "$log" "$OUT/failed-$seed.txt"
    fi
  done <"$OUT/seeds.txt"
}
began=$(date +%s)
for ((k = 0; k < JOBS; ++k)); do worker "$k" & done
wait

cat "$OUT"/worker-*.txt >"$OUT/summary.txt" 2>/dev/null || true
journeys=$(grep -c 'steps' "$OUT/summary.txt" || true)
steps=$(sed -n 's/.*: \([0-9]*\) of [0-9]* steps.*/\1/p' "$OUT/summary.txt" | awk '{s += $1} END {print s + 0}')
failed=$(sed -n 's/^\[journey\] seed \([0-9]*\):.*FAILED.*/\1/p' "$OUT/summary.txt" | sort -n | tr '\n' ' ')
echo "journeys: $journeys of $total seeds, $steps steps, in $(( $(date +%s) - began )) s, $JOBS side by side"
if [ -n "$failed" ]; then
  echo "failed seeds: $failed"
  for seed in $failed; do
    echo "--- seed $seed: $OUT/failed-$seed.txt"
    sed -n '/^=== journey seed/,/^run this seed alone/p' "$OUT/failed-$seed.txt" | head -60
  done
  exit 1
fi
if [ "$journeys" -eq 0 ]; then
  echo "no journey ran" >&2
  exit 1
fi
echo "every journey passed"
