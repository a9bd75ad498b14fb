# Shared by the README's commands: phase timing, dependency bootstrap and the build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

phase_start() { PHASE_NAME=$1; PHASE_T0=$(date +%s); printf '==> %s\n' "$1"; }
phase_end() { printf '==> %s took %ss\n' "$PHASE_NAME" $(($(date +%s) - PHASE_T0)); }

bootstrap_and_build() {
  phase_start "dependencies"
  JOBS=$JOBS bash "$ROOT/scripts/bootstrap.sh"
  phase_end
  phase_start "build"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
  phase_end
}
