#!/usr/bin/env bash
# Times the installer under Wine against a plain zlib inflate-and-write of the same data and
# against an NSIS installer of the same files, all in this run, and prints the ratios.
#   bench/bench.sh BUILD_DIR        (scripts/bench.sh builds first, then runs this)
#   BENCH_RUNS=N                    runs per figure, the median is shown (default 5)
set -euo pipefail
BUILD_DIR=$(cd "${1:?build folder}" && pwd)
RUNS=${BENCH_RUNS:-5}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK=$BUILD_DIR/bench-run
BIN=$BUILD_DIR/bin
mkdir -p "$WORK/results"
rm -f "$WORK/results/"*

# A Wine prefix of its own, so that the benchmark's products never meet the tests' prefix.
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
DRIVE_C=$WINEPREFIX/drive_c
if [ ! -f "$WINEPREFIX/.ready" ]; then
  echo "preparing the benchmark's Wine prefix"
  wine wineboot -i >/dev/null 2>&1
  wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.ready"
fi
wineserver -p >/dev/null 2>&1 || true # one may run already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
tool() { wine "$BIN/bench_tool.exe" "$@" </dev/null | tr -d '\r'; }
command -v makensis >/dev/null || { echo "makensis missing: run scripts/bootstrap.sh (package nsis)" >&2; exit 1; }

# 1. Data, seeded: 2000 files of 4 KiB (flat, and the same files in 20 folders), one 200 MiB file.
DATA=$WORK/data
if [ ! -f "$DATA/.done-1" ]; then
  echo "generating data"
  rm -rf "$DATA"; mkdir -p "$DATA"
  tool generate "$(winpath "$DATA/a")" 2000 4096 1 1
  tool generate "$(winpath "$DATA/b")" 2000 4096 20 1
  tool generate "$(winpath "$DATA/c")" 1 209715200 1 3
  cmp -s "$DATA/a/f0000.dat" "$DATA/b/d00/f0000.dat" || { echo "data sets differ" >&2; exit 1; }
  touch "$DATA/.done-1"
fi

# 2. Per case: our installer (packer), the reference stream, the NSIS installer.
cases=(a b c)
declare -A TITLE=([a]="(a) 2000 x 4 KiB, one folder" [b]="(b) 2000 x 4 KiB, 20 folders" [c]="(c) one 200 MiB file")
make_case() {
  local c=$1 dir=$DATA/$1 out=$WORK/$1
  mkdir -p "$out"
  (cd "$dir" && find . -type f -name '*.dat' | sed 's|^\./||' | sort) >"$out/files.txt"
  local product="Quirn Bench ${c^^}"
  {
    cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<QuirnGroupInstallation>
  <Desc><ProductDesc><Fullname>$product</Fullname><Title>$product setup</Title><MajorVersion>1</MajorVersion></ProductDesc></Desc>
  <ProductDesc><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion><MinestVersion>0</MinestVersion></ProductDesc>
  <Installation>
    <Uninstall>
      <InstallLogFile>[INSTALLDIR]\\uninstall.log</InstallLogFile>
      <InstallBackupFile>[INSTALLDIR]\\uninstall.bak</InstallBackupFile>
      <UninstallXmlFile>[INSTALLDIR]\\uninstall.xml</UninstallXmlFile>
      <UninstallCmd>[INSTALLDIR]\\BenchUninstall.exe</UninstallCmd>
    </Uninstall>
    <GlobalSettings><UpdateCleanupLog>0</UpdateCleanupLog><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>
  </Installation>
  <UninstallWildcards>
    <File Dest="[INSTALLDIR]">uninstall.log</File>
    <File Dest="[INSTALLDIR]">uninstall.bak</File>
  </UninstallWildcards>
  <DiskSpaceInfo><Track>INSTALLDIR</Track></DiskSpaceInfo>
  <InstallerControlVariables>
    <PreviousInstallation>PREVIOUS_INSTALLATION</PreviousInstallation>
    <ShouldUninstall>SHOULD_UNINSTALL</ShouldUninstall>
    <CustomizeSettings>CUSTOMIZE_SETTINGS</CustomizeSettings>
    <ProgressDetails>PROGRESS_DETAILS</ProgressDetails>
    <InstallError>INSTALL_ERROR</InstallError>
    <UninstallError>UNINSTALL_ERROR</UninstallError>
    <DlgCondition>DLG_CONDITION</DlgCondition>
  </InstallerControlVariables>
  <FileSet Name="Program" Desc="Program files">
EOF
    while read -r f; do
      local sub=${f%/*}; [ "$sub" = "$f" ] && sub= || sub="\\$sub"
      printf '    <FN Dest="[INSTALLDIR]%s" Alias="%s">%s</FN>\n' "$sub" "${f##*/}" "${f##*/}"
    done <"$out/files.txt"
    cat <<EOF
  </FileSet>
  <FileSet Name="Uninstaller" Desc="Uninstaller">
    <FN Dest="[INSTALLDIR]" Alias="BenchUninstall.exe">BenchUninstall.exe</FN>
    <FN Dest="[INSTALLDIR]" Alias="uninstall.xml">uninstall.xml</FN>
  </FileSet>
  <Dialogs><Welcome w="760" h="520"/><CopyProgress/><RegisterApplication/><Finish Special="Finish"/></Dialogs>
  <UninstallDialogs><Welcome w="760" h="520"/><CopyProgress/><UnregisterApplication/><Finish Special="Finish"/></UninstallDialogs>
  <DefValues><Value Name="INSTALLDIR" DataType="expandvar">C:\\QuirnBench\\$c</Value></DefValues>
</QuirnGroupInstallation>
EOF
  } >"$out/install.xml"
  cp "$BIN/installer.exe" "$out/BenchUninstall.exe"
  cp "$out/install.xml" "$out/uninstall.xml"
  {
    local win; win=$(winpath "$dir")
    while read -r f; do printf '%s=%s\\%s\n' "${f##*/}" "$win" "${f//\//\\}"; done <"$out/files.txt"
    printf 'BenchUninstall.exe=%s\nuninstall.xml=%s\n' "$(winpath "$out/BenchUninstall.exe")" "$(winpath "$out/uninstall.xml")"
  } >"$out/packer-files.txt"
  # Made again only when the installer, the packer or the data are newer.
  stale() { [ ! -f "$1" ] || [ "$1" -ot "$BIN/installer.exe" ] || [ "$1" -ot "$BIN/packer.exe" ] ||
    [ "$1" -ot "$DATA/.done-1" ]; }
  stale "$out/ours.exe" && wine "$BIN/packer.exe" --out "$(winpath "$out/ours.exe")" --installer "$(winpath "$BIN/installer.exe")" \
    --solid=8 --description "$(winpath "$out/install.xml")" --file-list "$(winpath "$out/packer-files.txt")" </dev/null
  stale "$out/reference.z" && tool pack "$(winpath "$dir")" "$(winpath "$out/files.txt")" "$(winpath "$out/reference.z")"
  if stale "$out/peer.exe"; then
    {
      printf 'Unicode true\nTarget amd64-unicode\nSetCompressor /SOLID zlib\nRequestExecutionLevel admin\n'
      printf 'Name "Peer Bench %s"\nOutFile "%s"\nInstallDir "C:\\PeerBench\\%s"\n' "${c^^}" "$out/peer.exe" "$c"
      printf 'Section\n  SetOutPath "$INSTDIR"\n  File /r "%s/*"\n  WriteUninstaller "$INSTDIR\\uninst.exe"\n' "$dir"
      printf '  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PeerBench%s" "UninstallString" "$INSTDIR\\uninst.exe"\nSectionEnd\n' "$c"
      printf 'Section "Uninstall"\n'
      while read -r f; do printf '  Delete "$INSTDIR\\%s"\n' "${f//\//\\}"; done <"$out/files.txt"
      (cd "$dir" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r d; do printf '  RMDir "$INSTDIR\\%s"\n' "$d"; done
      printf '  Delete "$INSTDIR\\uninst.exe"\n  RMDir "$INSTDIR"\n'
      printf '  DeleteRegKey HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PeerBench%s"\nSectionEnd\n' "$c"
    } >"$out/peer.nsi"
    makensis -V1 "$out/peer.nsi" >"$out/makensis.log" 2>&1 || { cat "$out/makensis.log" >&2; exit 1; }
  fi
}
echo "building the installers"
for c in "${cases[@]}"; do make_case "$c"; done

# 3. Timed runs through bench_tool run (wall time from CreateProcess to the end, peak working set).
timed() { # name [--until-gone PATH]... -- program args...
  local name=$1; shift
  # Each run starts with no dirty pages of the run before it, whose write-back would slow it.
  sync
  # The program's own output shares the pipe; the figures are the last line.
  tool run "$@" | grep -E '^[0-9.]+ [0-9]+ [0-9]+$' | tail -n1 >>"$WORK/results/$name"
}
check_rc() { local rc; rc=$(tail -n1 "$WORK/results/$1" | awk '{print $3}'); [ "$rc" = 0 ] || { echo "$1: exit code $rc" >&2; exit 1; }; }
ours_dir() { echo "$DRIVE_C/QuirnBench/$1"; }
peer_dir() { echo "$DRIVE_C/PeerBench/$1"; }
ref_dir() { echo "$DRIVE_C/RefBench/$1"; }
clean() { rm -rf "$(ours_dir "$1")" "$(peer_dir "$1")" "$(ref_dir "$1")"; }
digest() { (cd "$1" && xargs -a "$2" cat | md5sum); }
same_files() { # installed folder against the data
  [ "$(digest "$DATA/$1" "$WORK/$1/files.txt")" = "$(digest "$2" "$WORK/$1/files.txt")" ] ||
    { echo "$2 does not hold the files of $1" >&2; exit 1; }
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "running ($RUNS runs per figure; load before: $load_before)"
for c in "${cases[@]}"; do
  for _ in $(seq "$RUNS"); do
    clean "$c"
    timed "ref-$c" -- "$(winpath "$BIN/bench_tool.exe")" unpack "$(winpath "$WORK/$c/reference.z")" "C:\\RefBench\\$c"
    check_rc "ref-$c"
    timed "ours-$c" -- "$(winpath "$WORK/$c/ours.exe")" -auto
    check_rc "ours-$c"
    timed "peer-$c" -- "$(winpath "$WORK/$c/peer.exe")" /S
    check_rc "peer-$c"
  done
  same_files "$c" "$(ref_dir "$c")"; same_files "$c" "$(ours_dir "$c")"; same_files "$c" "$(peer_dir "$c")"
  clean "$c"
done

# Uninstall of (a) until its folder is gone; each run installs first (not timed).
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quirn Bench A'
for _ in $(seq "$RUNS"); do
  clean a
  tool run -- "$(winpath "$WORK/a/ours.exe")" -auto >/dev/null
  command=$(wine reg query "$entry" /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p')
  pattern='^"([^"]*)" -uninstall="([^"]*)" -uninstallApp="([^"]*)"$'
  [[ $command =~ $pattern ]] || { echo "no UninstallString for Quirn Bench A: $command" >&2; exit 1; }
  timed uninstall-ours --until-gone 'C:\QuirnBench\a\f1999.dat' --until-gone 'C:\QuirnBench\a\f0000.dat' -- \
    "${BASH_REMATCH[1]}" "-uninstall=${BASH_REMATCH[2]}" "-uninstallApp=${BASH_REMATCH[3]}" -auto
  check_rc uninstall-ours
  tool run -- "$(winpath "$WORK/a/peer.exe")" /S >/dev/null
  timed uninstall-peer --until-gone 'C:\PeerBench\a\f1999.dat' --until-gone 'C:\PeerBench\a\f0000.dat' -- \
    'C:\PeerBench\a\uninst.exe' /S
  check_rc uninstall-peer
done
sleep 2
left_ours=$( (find "$(ours_dir a)" -type f 2>/dev/null || true) | wc -l)
left_peer=$( (find "$(peer_dir a)" -type f 2>/dev/null || true) | wc -l)
clean a

for _ in $(seq "$RUNS"); do
  timed startup-ours -- "$(winpath "$BIN/installer.exe")" -testRun
  check_rc startup-ours
  timed startup-cmd -- cmd /c exit
done

# The installer checks the digest of its own file before its first change, on one core: the part
# of (c) that no parallel inflate can shorten.
for _ in $(seq "$RUNS"); do
  tool digest "$(winpath "$WORK/c/ours.exe")" | grep -E '^[0-9.]+ 0 [0-9]+$' >>"$WORK/results/digest-c"
  check_rc digest-c
done

# (c) again with the Wine server and both programs held to processors 0 and 1, as on a machine
# of two cores.
two_cores=$( [ "$(nproc)" -ge 2 ] && echo yes || echo no)
if [ "$two_cores" = yes ]; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  taskset -c 0,1 wineserver -p
  taskset -c 0,1 wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  tool() { taskset -c 0,1 wine "$BIN/bench_tool.exe" "$@" </dev/null | tr -d '\r'; }
  for _ in $(seq "$RUNS"); do
    clean c
    timed two-ref-c -- "$(winpath "$BIN/bench_tool.exe")" unpack "$(winpath "$WORK/c/reference.z")" 'C:\RefBench\c'
    check_rc two-ref-c
    timed two-ours-c -- "$(winpath "$WORK/c/ours.exe")" -auto
    check_rc two-ours-c
  done
  same_files c "$(ref_dir c)"; same_files c "$(ours_dir c)"
  clean c
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# 4. Report: medians, ratios of this run.
median() { awk -v col="$2" '{print $col}' "$WORK/results/$1" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
mib() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
size_of() { stat -c %s "$1"; }

stub_peak=$(median startup-ours 2)
printf '\nInstall (-auto / plain inflate+write / NSIS /S), seconds, median of %d; peak working set in MiB\n' "$RUNS"
printf '%-30s %8s %8s %8s %9s %10s %10s %9s %9s %9s\n' case ours ref peer ours/ref ref/ours ours/peer \
  "peak ours" "peak ref" "peak peer"
for c in "${cases[@]}"; do
  o=$(median "ours-$c" 1) r=$(median "ref-$c" 1) p=$(median "peer-$c" 1)
  printf '%-30s %8.3f %8.3f %8.3f %9s %10s %10s %9s %9s %9s\n' "${TITLE[$c]}" "$o" "$r" "$p" \
    "$(ratio "$o" "$r")" "$(ratio "$r" "$o")" "$(ratio "$o" "$p")" \
    "$(mib "$(median "ours-$c" 2)")" "$(mib "$(median "ref-$c" 2)")" "$(mib "$(median "peer-$c" 2)")"
done
printf '  ref/ours is our throughput as a share of plain inflate+write; ours/peer is our time over NSIS'"'"'s.\n'
printf '  peak above the stub'"'"'s own (%s MiB at -testRun): %s MiB for (c)\n' "$(mib "$stub_peak")" \
  "$(mib "$(awk -v a="$(median ours-c 2)" -v b="$stub_peak" 'BEGIN {print a - b}')")"
uo=$(median uninstall-ours 1) up=$(median uninstall-peer 1)
printf '\nUninstall of (a) until its files are gone: ours %.3f s, peer %.3f s, ours/peer %s (files left: ours %s, peer %s)\n' \
  "$uo" "$up" "$(ratio "$uo" "$up")" "$left_ours" "$left_peer"
so=$(median startup-ours 1) sc=$(median startup-cmd 1)
printf 'Start-up: installer -testRun %.3f s, cmd /c exit %.3f s, ratio %s\n' "$so" "$sc" "$(ratio "$so" "$sc")"
m=$(median digest-c 1) r=$(median ref-c 1)
printf '(c) serial before the first change: Wine process start (cmd /c exit) %.3f s + the installer'"'"'s own digest %.3f s = %.3f s, of the %.3f s that 2.0 x plain allows\n' \
  "$sc" "$m" "$(awk -v a="$sc" -v b="$m" 'BEGIN {print a + b}')" "$(awk -v r="$r" 'BEGIN {print r / 2}')"
if [ "$two_cores" = yes ]; then
  o=$(median two-ours-c 1) r=$(median two-ref-c 1)
  printf '(c) on processors 0 and 1 only: ours %.3f s, ref %.3f s, ref/ours %s\n' "$o" "$r" "$(ratio "$r" "$o")"
fi
printf '\nSizes in bytes: stub %s' "$(size_of "$BIN/installer.exe")"
for c in "${cases[@]}"; do
  printf '; %s: ours %s, peer %s' "$c" "$(size_of "$WORK/$c/ours.exe")" "$(size_of "$WORK/$c/peer.exe")"
done
printf '\nLoad average (1, 5, 15 min) before: %s; after: %s; cores: %s\n' "$load_before" \
  "$load_after" "$(nproc)"
