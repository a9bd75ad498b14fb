#!/usr/bin/env bash
# Lists every project source file (.cpp and .h of the source, tool, test and benchmark folders)
# whose text differs from what clang-format makes of it with the committed .clang-format, and
# exits 1 when there is any. Changes nothing.
#
#   scripts/check-format.sh            # the whole tree
#   scripts/check-format.sh FILE...    # only these files
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
JOBS=${JOBS:-4}
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
command -v "$CLANG_FORMAT" >/dev/null || { echo "check-format: $CLANG_FORMAT is not installed" >&2; exit 2; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  folders=()
  for folder in foundation engine windows console gui app tools tests bench; do
    [ -d "$ROOT/$folder" ] && folders+=("$ROOT/$folder")
  done
  mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "check-format: no file $file" >&2; exit 2; }
done

# One line per differing file; a file clang-format cannot read counts as differing.
mismatched=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$JOBS" sh -c '
  for file; do "$0" --style=file "$file" 2>/dev/null | cmp -s - "$file" || echo "$file"; done' "$CLANG_FORMAT" |
  sed "s|^$ROOT/||" | sort)
if [ -n "$mismatched" ]; then
  printf '%s\n' "$mismatched"
  echo "check-format: $(printf '%s\n' "$mismatched" | wc -l) of ${#files[@]} files do not match .clang-format" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
