#!/usr/bin/env bash
# Fails when a command that the scripts or the CMake build call would not be on a fresh
# machine after scripts/bootstrap.sh: every such command must come from a package the
# bootstrap installs (or one of their direct dependencies) or from the base system.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

DEPS_BIN=${QUIRN_DEPS_CACHE:-$HOME/.cache/quirn-installer-deps}/mingw/bin

# The package list of the bootstrap (its PKGS=( ) list and the PKGS+=( ) lines after it).
mapfile -t PKGS < <(sed -n '/^PKGS=(/,/)/p; /^PKGS+=(/p' "$ROOT/scripts/bootstrap.sh" | sed 's/#.*//' | tr -d '()' |
  sed 's/PKGS+\?=//' | tr ' ' '\n' | sed '/^$/d')

# Commands of the CMake build: find_program names and the cross compilers.
commands=()
while read -r name; do commands+=("$name"); done < <(
  grep -rhoE 'find_program\([A-Z_]+ +(NAMES +)?[A-Za-z0-9_.+-]+' "$ROOT/CMakeLists.txt" "$ROOT/cmake" "$ROOT/tests" |
    awk '{print $NF}' | sort -u)
triplet=$(sed -n 's/^set(MINGW_TRIPLET \(.*\))/\1/p' "$ROOT/cmake/mingw-w64-x86_64.cmake")
for tool in $(sed -n 's/^set(CMAKE_[A-Z]*_COMPILER \${MINGW_TRIPLET}\(.*\))/\1/p' "$ROOT/cmake/mingw-w64-x86_64.cmake"); do
  commands+=("$triplet$tool")
done
# Commands the scripts and tests run directly.
commands+=(cmake ctest ninja wineserver apt-get dpkg-source make pkg-config git taskset setarch)
# The source format check.
commands+=(clang-format)

# Packages a bootstrapped machine has beyond the list: their direct dependencies.
declare -A provided=()
for p in "${PKGS[@]}"; do
  provided[$p]=1
done
for d in $(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
             --no-enhances "${PKGS[@]}" 2>/dev/null | sed -n 's/^ *\(Pre\)\?Depends: \([^<>]*\)$/\2/p' | sort -u); do
  provided[${d%%:*}]=1
done

status=0
for command in "${commands[@]}"; do
  path=$(command -v "$command" || true)
  # The build and the tests take Debian's copy first where there is one (find_program ... PATHS /usr/bin).
  [ -x "/usr/bin/$command" ] && path=/usr/bin/$command
  # Built by the bootstrap itself (wx-config).
  [ -z "$path" ] && [ -x "$DEPS_BIN/$command" ] && continue
  if [ -z "$path" ]; then
    echo "check-commands: $command is called by the build but is not installed" >&2
    status=1
    continue
  fi
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
  package=${owner%%:*}
  package=${package%%,*}
  if [ -z "$package" ]; then
    echo "check-commands: $command ($path) belongs to no Debian package" >&2
    status=1
    continue
  fi
  priority=$(dpkg-query -W -f='${Priority}' "$package" 2>/dev/null || true)
  if [ -z "${provided[$package]:-}" ] && [ "$priority" != required ] && [ "$priority" != important ]; then
    echo "check-commands: $command comes from $package, which scripts/bootstrap.sh does not install" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "check-commands: ${#commands[@]} commands, all installed by the bootstrap"
exit $status
