#!/usr/bin/env bash
# Settings files that Python's configparser wrote (one of them with a UTF-8 byte-order mark) and
# one written by hand (CR LF, comments, blanks around "=") are changed by an installation and read
# back by configparser, which refuses a repeated key or section; the uninstallation gives back the
# files byte for byte.
#   ini-python.sh BUILD_DIR PYTHON
set -u
BUILD=$1
PYTHON=$2
RUN="$BUILD/wine-run.sh"
WORK=$(mktemp -d "$BUILD/ini-python.XXXXXX")
ENTRY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quirn INI Test'
cleanup() {
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
  "$RUN" reg delete "$ENTRY" /f >/dev/null 2>&1
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for log in "$WORK"/*.out "$WORK"/app/*.ini; do
    echo "--- $log"
    tail -n 40 "$log"
  done
  exit 1
}
windows() { local path=${1//\//\\}; echo "Z:$path"; }

APP=$WORK/app
mkdir -p "$APP"
"$PYTHON" - "$APP" <<'PY' || fail "configparser did not write the files"
import configparser, sys
settings = configparser.ConfigParser()
settings["server"] = {"port": "80", "host name": "localhost"}
settings["paths"] = {"log": "C:\\logs"}
with open(sys.argv[1] + "/settings.ini", "w", encoding="utf-8") as out:
    settings.write(out)
marked = configparser.ConfigParser()
marked["server"] = {"port": "80"}
with open(sys.argv[1] + "/marked.ini", "w", encoding="utf-8-sig") as out:
    marked.write(out)
PY
cp "$(dirname "$0")/fixtures/ini/styles/hand-written-crlf.ini" "$APP/hand.ini"
for name in settings marked hand; do cp "$APP/$name.ini" "$WORK/$name.before"; done

# The product's folder, for the installation and the uninstallation.
export QUIRN_INI_DIR
QUIRN_INI_DIR=$(windows "$APP")
"$RUN" "$BUILD/payloads/ini-setup.exe" -auto -gui=0 >"$WORK/install.out" 2>&1 ||
  fail "the installation failed ($?)"
"$PYTHON" - "$APP" >"$WORK/read-installed.out" 2>&1 <<'PY' || fail "configparser does not read what the installation wrote"
import configparser, sys
settings = configparser.ConfigParser(strict=True)
with open(sys.argv[1] + "/settings.ini", encoding="utf-8") as source:
    settings.read_file(source)
assert settings.sections() == ["server", "paths"], settings.sections()
assert dict(settings["server"]) == {"port": "8080", "host name": "example.invalid", "timeout": "30"}, dict(settings["server"])
assert dict(settings["paths"]) == {"log": "C:\\logs", "data": "D:\\data"}, dict(settings["paths"])
with open(sys.argv[1] + "/settings.ini", encoding="utf-8") as source:
    lines = source.read().splitlines()
assert "port = 8080" in lines and "host name = example.invalid" in lines, lines
marked = configparser.ConfigParser(strict=True)
with open(sys.argv[1] + "/marked.ini", encoding="utf-8-sig") as source:
    marked.read_file(source)
assert marked.sections() == ["server"], marked.sections()
assert dict(marked["server"]) == {"port": "8080"}, dict(marked["server"])
with open(sys.argv[1] + "/marked.ini", "rb") as source:
    assert source.read().startswith(b"\xef\xbb\xbf[server]"), "the byte-order mark went"
hand = configparser.ConfigParser(strict=True)
with open(sys.argv[1] + "/hand.ini", encoding="utf-8") as source:
    hand.read_file(source)
assert hand.sections() == ["General", "Paths", "Colours"], hand.sections()
assert dict(hand["General"]) == {"language": "en", "port": "8080", "theme": "dark"}, dict(hand["General"])
assert dict(hand["Paths"]) == {"data": "D:\\data"}, dict(hand["Paths"])
with open(sys.argv[1] + "/hand.ini", "rb") as source:
    lines = source.read().split(b"\r\n")
assert lines == [b"; Settings of the sample tool, edited by hand", b"[General]", b"Language = en   ",
                 b"; the port the tool listens on", b"Port = 8080", b"Theme=dark", b"", b"[Paths]",
                 b"Data=D:\\data", b"[Colours]", b"Background=blue", b""], lines
PY

# The Uninstall entry's command as Windows runs it, unattended. Its parent hands over to a child
# that runs from a private copy; the entry goes once every record is undone.
COMMAND=$("$RUN" reg query "$ENTRY" /v UninstallString 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *UninstallString *REG_SZ *//p')
[ -n "$COMMAND" ] || fail "the installation left no Uninstall entry"
echo "$COMMAND" >"$WORK/uninstall.out"
# Split as Windows splits it: a quoted program and quoted options with single backslashes.
eval "set -- $COMMAND"
"$RUN" "$@" -auto -gui=0 >>"$WORK/uninstall.out" 2>&1 || fail "the uninstallation failed ($?)"
for _ in $(seq 600); do
  "$RUN" reg query "$ENTRY" >/dev/null 2>&1 || break
  sleep 0.2
done
"$RUN" reg query "$ENTRY" >/dev/null 2>&1 && fail "the Uninstall entry is still there after two minutes"
for name in settings marked hand; do
  cmp -s "$APP/$name.ini" "$WORK/$name.before" ||
    fail "$name.ini is not as configparser wrote it: $(od -c "$APP/$name.ini" | head -20)"
done
echo "passed"
