#!/usr/bin/env bash
# How long the installer window keeps a message waiting while it copies one large file, beside an
# NSIS installer of the same file (whose copy runs on a thread of its own), on a virtual display
# and a Wine prefix of the benchmark's own; prints the worst waits and their ratio.
#   bench/responsive.sh BUILD_DIR      (after a build; needs makensis, scripts/bootstrap.sh)
#   BENCH_RUNS=N                       runs per figure, the median is shown (default 3)
#   BENCH_MIB=N                        size of the file in MiB (default 300)
set -euo pipefail
BUILD_DIR=$(cd "${1:?build folder}" && pwd)
RUNS=${BENCH_RUNS:-3}
MIB=${BENCH_MIB:-300}
WORK=$BUILD_DIR/bench-run/responsive
BIN=$BUILD_DIR/bin
mkdir -p "$WORK/results"
rm -f "$WORK/results/"*

export WINEPREFIX=$BUILD_DIR/bench-run/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
DRIVE_C=$WINEPREFIX/drive_c
if [ ! -f "$WINEPREFIX/.ready" ]; then
  echo "preparing the benchmark's Wine prefix"
  wine wineboot -i >/dev/null 2>&1
  wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.ready"
fi
# A display of its own, so that no other window takes the benchmark's windows' place.
export QUIRN_XVFB_DIR=$WORK/xvfb
"$BUILD_DIR/xvfb.sh" --start >/dev/null
DISPLAY=$("$BUILD_DIR/xvfb.sh" --display)
export DISPLAY
wineserver -p >/dev/null 2>&1 || true # one may run already
trap 'wineserver -k >/dev/null 2>&1 || true; "$BUILD_DIR/xvfb.sh" --stop' EXIT
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
tool() { wine "$BIN/bench_tool.exe" "$@" </dev/null | tr -d '\r'; }
command -v makensis >/dev/null || { echo "makensis missing: run scripts/bootstrap.sh (package nsis)" >&2; exit 1; }

DATA=$WORK/data-$MIB
if [ ! -f "$DATA/.done" ]; then
  echo "generating one file of $MIB MiB"
  rm -rf "$DATA"; mkdir -p "$DATA"
  tool generate "$(winpath "$DATA")" 1 $((MIB * 1048576)) 1 3
  touch "$DATA/.done"
fi

# Ours: a Welcome page whose Next starts the copy, the copy page with its progress and details,
# and a finish page that closes the window by itself.
cat >"$WORK/install.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<QuirnGroupInstallation>
  <Desc><ProductDesc><Fullname>Quirn Bench Window</Fullname><Title>Quirn Bench Window setup</Title><MajorVersion>1</MajorVersion></ProductDesc></Desc>
  <Installation>
    <Uninstall><InstallLogFile>[INSTALLDIR]\\uninstall.log</InstallLogFile></Uninstall>
    <GlobalSettings><UpdateCleanupLog>0</UpdateCleanupLog><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>
  </Installation>
  <FileSet Name="Program" Desc="Program files">
    <FN Dest="[INSTALLDIR]" Alias="f0000.dat">f0000.dat</FN>
  </FileSet>
  <Dialogs>
    <Welcome w="600" h="400">
      <Text x="20" y="20" w="-20" h="30">Click Next to copy the file.</Text>
      <Button Name="Next" x="100" y="45" HAlign="right" VAlign="bottom" Default="1">&amp;Next</Button>
      <Button x="20" y="45" VAlign="bottom" Action="ConfirmExit">&amp;Cancel</Button>
    </Welcome>
    <CopyProgress w="600" h="400" Special="AutoNext">
      <Text Name="Destination" x="20" y="20" w="-20" h="20"/>
      <Progress Name="Overall" x="20" y="50" w="-20" h="16"/>
      <List Name="Destfilelist" x="20" y="80" w="-20" h="-70"/>
      <Button x="20" y="45" VAlign="bottom" Action="ConfirmExit">&amp;Cancel</Button>
    </CopyProgress>
    <Finish w="600" h="400" Special="AutoNext;Finish"/>
  </Dialogs>
  <ExitConfirmation>
    <Text x="20" y="20" w="-20" h="30">Leave?</Text>
    <Button x="190" y="45" HAlign="right" VAlign="bottom" Action="ExitConfirmed">&amp;Yes</Button>
    <Button x="100" y="45" HAlign="right" VAlign="bottom" Action="ReturnFromExit" Default="1">&amp;No</Button>
  </ExitConfirmation>
  <DefValues><Value Name="INSTALLDIR" DataType="expandvar">C:\\QuirnBench\\window</Value></DefValues>
</QuirnGroupInstallation>
EOF
printf 'f0000.dat=%s\n' "$(winpath "$DATA/f0000.dat")" >"$WORK/packer-files.txt"
wine "$BIN/packer.exe" --out "$(winpath "$WORK/ours.exe")" --installer "$(winpath "$BIN/installer.exe")" \
  --solid=8 --level 6 --description "$(winpath "$WORK/install.xml")" \
  --file-list "$(winpath "$WORK/packer-files.txt")" </dev/null >/dev/null
# The reference: NSIS with its copy page only, which starts at once and closes the window at its end.
if [ ! -f "$WORK/peer.exe" ] || [ "$WORK/peer.exe" -ot "$DATA/.done" ]; then
  {
    printf 'Unicode true\nTarget amd64-unicode\nSetCompressor /SOLID zlib\nRequestExecutionLevel admin\n'
    printf 'Name "Peer Bench Window"\nOutFile "%s"\nInstallDir "C:\\PeerBench\\window"\n' "$WORK/peer.exe"
    printf 'AutoCloseWindow true\nShowInstDetails show\nPage instfiles\n'
    printf 'Section\n  SetOutPath "$INSTDIR"\n  File "%s"\nSectionEnd\n' "$DATA/f0000.dat"
  } >"$WORK/peer.nsi"
  makensis -V1 "$WORK/peer.nsi" >"$WORK/makensis.log" 2>&1 || { cat "$WORK/makensis.log" >&2; exit 1; }
fi

clean() { rm -rf "$DRIVE_C/QuirnBench/window" "$DRIVE_C/PeerBench/window"; }
measured() { # name button -- program args...
  local name=$1 button=$2; shift 3
  sync
  tool respond "$button" -- "$@" | grep -E '^[0-9.]+ [0-9]+ [0-9]+$' | tail -n1 >>"$WORK/results/$name"
  local rc; rc=$(tail -n1 "$WORK/results/$name" | awk '{print $3}')
  [ "$rc" = 0 ] || { echo "$name: exit code $rc" >&2; exit 1; }
}
same_file() { cmp -s "$DATA/f0000.dat" "$1/f0000.dat" || { echo "$1 does not hold the file" >&2; exit 1; }; }

echo "running ($RUNS runs per figure, one file of $MIB MiB; load before: $(cut -d' ' -f1-3 /proc/loadavg))"
for _ in $(seq "$RUNS"); do
  clean
  measured ours '&Next' -- "$(winpath "$WORK/ours.exe")"
  same_file "$DRIVE_C/QuirnBench/window"
  measured peer '' -- "$(winpath "$WORK/peer.exe")"
  same_file "$DRIVE_C/PeerBench/window"
done
clean

median() { awk -v col="$2" '{print $col}' "$WORK/results/$1" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
worst() { awk -v col="$2" '{print $col}' "$WORK/results/$1" | sort -g | tail -n1; }
o=$(median ours 1) p=$(median peer 1)
printf '\nThe longest a message waited for the window during the copy of one %s MiB file, seconds (median of %s; worst run)\n' "$MIB" "$RUNS"
printf '  ours %.3f (%.3f), NSIS %.3f (%.3f), ours/NSIS %s; messages that waited over a second: ours %s, NSIS %s (worst run)\n' \
  "$o" "$(worst ours 1)" "$p" "$(worst peer 1)" "$(awk -v a="$o" -v b="$p" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
  "$(worst ours 2)" "$(worst peer 2)"
printf '  the goal: ours under a second, whatever the size of the file\n'
printf 'Load average (1, 5, 15 min) after: %s; cores: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
