#!/usr/bin/env bash
# Builds everything and runs all tests under Wine.
source "$(dirname "$0")/common.sh"
bootstrap_and_build

phase_start "tests"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure --timeout 300
phase_end

phase_start "fuzz corpus"
# The fuzzers' kept inputs replayed natively with sanitizers, then each fuzzer for a few seconds.
BUILD_DIR=$BUILD_DIR JOBS=$JOBS bash "$ROOT/scripts/fuzz.sh" --ci 6
phase_end

# Every command the build and the scripts called must come from a package the bootstrap installs.
bash "$ROOT/scripts/check-commands.sh"

# Every source file matches the committed .clang-format.
bash "$ROOT/scripts/check-format.sh"
