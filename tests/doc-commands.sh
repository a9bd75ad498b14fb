#!/usr/bin/env bash
# Runs the commands of a document as a reader would, so that the document cannot drift: the
# fenced sh block after each line "<!-- run: NAME -->" of DOC, in order, in a fresh folder that
# has the build as build/ and the sources' tests/ and docs/ beside it. Each installer that the
# blocks install (a product with an Uninstall entry named on the line "<!-- product: NAME -->")
# is then uninstalled by its entry's command, which must remove its folder and its entry.
#   doc-commands.sh BUILD_DIR SOURCE_DIR DOC
set -u
BUILD=$1
SOURCE=$2
DOC=$3
RUN="$BUILD/wine-run.sh"
WORK=$(mktemp -d "$BUILD/doc-commands.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
ln -s "$BUILD" "$WORK/build"
ln -s "$SOURCE/tests" "$WORK/tests"
ln -s "$SOURCE/docs" "$WORK/docs"

# The blocks, each into a script of its own.
awk -v dir="$WORK" '
  /^<!-- run: [A-Za-z0-9_-]+ -->$/ { name = $3; next }
  name != "" && /^```sh$/ { inside = 1; file = dir "/" sprintf("%02d", ++n) "-" name ".sh"; next }
  inside && /^```$/ { inside = 0; name = ""; close(file); next }
  inside { print > file }
' "$DOC"
blocks=$(ls "$WORK"/*.sh 2>/dev/null)
[ -n "$blocks" ] || fail "$DOC has no <!-- run: NAME --> block"
products=$(sed -n 's/^<!-- product: \(.*\) -->$/\1/p' "$DOC")

uninstall() {
  local name=$1 entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" command
  command=$("$RUN" reg query "$entry" /v UninstallString 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *UninstallString *REG_SZ *//p')
  local pattern='^"([^"]*)" -uninstall="([^"]*)" -uninstallApp="([^"]*)"$'
  [[ $command =~ $pattern ]] || return 1
  local program=${BASH_REMATCH[1]}
  "$RUN" "$program" "-uninstall=${BASH_REMATCH[2]}" "-uninstallApp=${BASH_REMATCH[3]}" -auto || return 1
  # The uninstaller hands over to its child and returns: the entry goes when the child is done.
  for _ in $(seq 1 120); do
    "$RUN" reg query "$entry" >/dev/null 2>&1 || return 0
    sleep 1
  done
  return 1
}
cleanup_products() {
  local name
  while IFS= read -r name; do
    [ -n "$name" ] && uninstall "$name" >/dev/null 2>&1
  done <<<"$products"
}
cleanup_products
# What a failed block leaves installed is uninstalled too, so that the next run starts clean.
trap 'cleanup_products; rm -rf "$WORK"' EXIT

for block in $blocks; do
  echo "--- $(basename "$block")"
  cat "$block"
  (cd "$WORK" && bash -e -x "$block") >"$block.out" 2>&1
  rc=$?
  cat "$block.out"
  [ "$rc" -eq 0 ] || fail "the commands of $(basename "$block") ended $rc"
done

while IFS= read -r name; do
  [ -n "$name" ] || continue
  "$RUN" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" >/dev/null 2>&1 ||
    fail "the product \"$name\" has no Uninstall entry after the commands"
  uninstall "$name" || fail "the product \"$name\" was not uninstalled by its entry's command"
done <<<"$products"
echo "every command ran; every product installed and uninstalled"
