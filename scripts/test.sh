#!/usr/bin/env bash
# Builds everything and runs all tests under Wine.
source "$(dirname "$0")/common.sh"
bootstrap_and_build

phase_start "tests"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure --timeout 300
phase_end
