#!/usr/bin/env bash
# Builds everything, then runs the benchmark under Wine (bench/bench.sh) and prints its figures.
source "$(dirname "$0")/common.sh"
bootstrap_and_build

phase_start "benchmark"
bash "$ROOT/bench/bench.sh" "$BUILD_DIR"
phase_end
