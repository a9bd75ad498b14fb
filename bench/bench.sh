#!/usr/bin/env bash
# Times the installer under Wine against a plain zlib inflate-and-write of the same data and
# against an NSIS installer of the same files, all in this run, and prints the ratios, the goals
# met and, for a small and a large product and for the uninstallation of 2000 files, where a run's time goes
# from process start to exit; beside them the disk's own time for the same files' creation and removal.
#   bench/bench.sh BUILD_DIR        (scripts/bench.sh builds first, then runs this)
#   BENCH_RUNS=N                    runs per figure, the median is shown (default 5)
#   BENCH_LARGE_RUNS=N              runs of the 20 000-file and 1000 MiB growth rows (default 1)
#   BENCH_HUGE=1                    also installs a 3 GiB product (an installer over 2 GiB)
set -euo pipefail
BUILD_DIR=$(cd "${1:?build folder}" && pwd)
RUNS=${BENCH_RUNS:-5}
LARGE_RUNS=${BENCH_LARGE_RUNS:-1}
HUGE=${BENCH_HUGE:-0}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK=$BUILD_DIR/bench-run
BIN=$BUILD_DIR/bin
mkdir -p "$WORK/results"
rm -f "$WORK/results/"*

# A Wine prefix of its own, so that the benchmark's products never meet the tests' prefix.
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
DRIVE_C=$WINEPREFIX/drive_c
# Without address-space randomisation: a random heap can take the page Wine maps at a fixed
# address, and the start fails (about once in 8 000 starts).
wine() { setarch -R wine "$@"; }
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
# The growth rows beside (a) and (c): 200 and 20 000 files of 4 KiB in one folder, 20 and 1000 MiB.
if [ ! -f "$DATA/.done-2" ]; then
  echo "generating the growth data"
  rm -rf "$DATA/f200" "$DATA/f20000" "$DATA/m20" "$DATA/m1000"
  tool generate "$(winpath "$DATA/f200")" 200 4096 1 1
  tool generate "$(winpath "$DATA/f20000")" 20000 4096 1 1
  tool generate "$(winpath "$DATA/m20")" 1 20971520 1 3
  tool generate "$(winpath "$DATA/m1000")" 1 1048576000 1 3
  touch "$DATA/.done-2"
fi
if [ "$HUGE" = 1 ] && [ ! -f "$DATA/.done-3" ]; then
  echo "generating the 3 GiB product"
  rm -rf "$DATA/h3072"
  tool generate "$(winpath "$DATA/h3072")" 1 3221225472 1 5
  touch "$DATA/.done-3"
fi

# 2. Per case: our installer (packer), the reference stream, the NSIS installer.
cases=(a b c)
growth=(f200 f20000 m20 m1000)
declare -A TITLE=([a]="(a) 2000 x 4 KiB, one folder" [b]="(b) 2000 x 4 KiB, 20 folders" [c]="(c) one 200 MiB file"
  [f200]="200 x 4 KiB, one folder" [f20000]="20000 x 4 KiB, one folder" [m20]="one 20 MiB file"
  [m1000]="one 1000 MiB file" [h3072]="one 3 GiB file, stored")
declare -A CASE_RUNS=([f200]=$RUNS [f20000]=$LARGE_RUNS [m20]=$RUNS [m1000]=$LARGE_RUNS [h3072]=1)
make_case() {
  local c=$1 dir=$DATA/$1 out=$WORK/$1 level=${2:-6}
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
  # Ours is made again when the installer, the packer or the data are newer; the references only
  # when the data are.
  stale_data() { [ ! -f "$1" ] || [ "$1" -ot "$DATA/.done-1" ] || [ "$1" -ot "$DATA/.done-2" ] || [ "$1" -ot "$DATA/.done-3" ]; }
  stale() { stale_data "$1" || [ "$1" -ot "$BIN/installer.exe" ] || [ "$1" -ot "$BIN/packer.exe" ]; }
  stale "$out/ours.exe" && wine "$BIN/packer.exe" --out "$(winpath "$out/ours.exe")" --installer "$(winpath "$BIN/installer.exe")" \
    --solid=8 --level "$level" --description "$(winpath "$out/install.xml")" \
    --file-list "$(winpath "$out/packer-files.txt")" </dev/null
  [ "$c" = h3072 ] && return # ours only
  stale_data "$out/reference.z" && tool pack "$(winpath "$dir")" "$(winpath "$out/files.txt")" "$(winpath "$out/reference.z")"
  # makensis takes too long (far beyond quadratic) over 20 000 files in one folder: NSIS's figure
  # of 2000 files stands for it.
  [ "$c" = f20000 ] && return
  if stale_data "$out/peer.exe"; then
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
for c in "${cases[@]}" "${growth[@]}"; do make_case "$c"; done
[ "$HUGE" = 1 ] && make_case h3072 0
# The phase breakdown of a small and a large product: the same products packed with the tests'
# build of the stub, whose phase marks (foundation/PhaseTrace) the runs trace; the shipped stub
# has none.
phase_cases=(f200 c)
for c in "${phase_cases[@]}"; do
  out=$WORK/$c
  if [ ! -f "$out/traced.exe" ] || [ "$out/traced.exe" -ot "$out/ours.exe" ] || [ "$out/traced.exe" -ot "$BIN/installer_test.exe" ]; then
    wine "$BIN/packer.exe" --out "$(winpath "$out/traced.exe")" --installer "$(winpath "$BIN/installer_test.exe")" \
      --solid=8 --level 6 --description "$(winpath "$out/install.xml")" \
      --file-list "$(winpath "$out/packer-files.txt")" </dev/null
  fi
done

# The uninstallation's breakdown: (a) packed with the tests' build as its stub and its uninstaller.
ua=$WORK/a
{
  grep -v '^BenchUninstall.exe=' "$ua/packer-files.txt"
  printf 'BenchUninstall.exe=%s\n' "$(winpath "$BIN/installer_test.exe")"
} >"$ua/traced-uninstall-files.txt"
if [ ! -f "$ua/traced-uninstall.exe" ] || [ "$ua/traced-uninstall.exe" -ot "$ua/ours.exe" ] ||
  [ "$ua/traced-uninstall.exe" -ot "$BIN/installer_test.exe" ]; then
  wine "$BIN/packer.exe" --out "$(winpath "$ua/traced-uninstall.exe")" --installer "$(winpath "$BIN/installer_test.exe")" \
    --solid=8 --level 6 --description "$(winpath "$ua/install.xml")" \
    --file-list "$(winpath "$ua/traced-uninstall-files.txt")" </dev/null
fi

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
# Each run: plain zlib, ours, NSIS (none for 20 000 files), then the files are compared.
run_case() { # case runs
  local c=$1
  for _ in $(seq "$2"); do
    clean "$c"
    timed "ref-$c" -- "$(winpath "$BIN/bench_tool.exe")" unpack "$(winpath "$WORK/$c/reference.z")" "C:\\RefBench\\$c"
    check_rc "ref-$c"
    timed "ours-$c" -- "$(winpath "$WORK/$c/ours.exe")" -auto
    check_rc "ours-$c"
    [ "$c" = f20000 ] && continue
    timed "peer-$c" -- "$(winpath "$WORK/$c/peer.exe")" /S
    check_rc "peer-$c"
  done
  same_files "$c" "$(ref_dir "$c")"; same_files "$c" "$(ours_dir "$c")"
  [ "$c" = f20000 ] || same_files "$c" "$(peer_dir "$c")"
  clean "$c"
}
for c in "${cases[@]}"; do run_case "$c" "$RUNS"; done
for c in "${growth[@]}"; do run_case "$c" "${CASE_RUNS[$c]}"; done
# The traced runs: each phase's time, "N NAME SECONDS" a line, in results/phases-CASE.
for c in "${phase_cases[@]}"; do
  for _ in $(seq "$RUNS"); do
    clean "$c"
    sync
    tool run --phases "$(winpath "$WORK/$c/phases.txt")" -- "$(winpath "$WORK/$c/traced.exe")" -auto >"$WORK/$c/traced-run.txt"
    grep -E '^[0-9.]+ [0-9]+ [0-9]+$' "$WORK/$c/traced-run.txt" | tail -n1 >>"$WORK/results/traced-$c"
    check_rc "traced-$c"
    sed -n 's/^phase //p' "$WORK/$c/traced-run.txt" >>"$WORK/results/phases-$c"
  done
  same_files "$c" "$(ours_dir "$c")"
  clean "$c"
done
if [ "$HUGE" = 1 ]; then
  clean h3072
  timed ours-h3072 -- "$(winpath "$WORK/h3072/ours.exe")" -auto
  check_rc ours-h3072
  same_files h3072 "$(ours_dir h3072)"
  clean h3072
fi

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
# The traced uninstallations: each phase of the first process and of its copy ("child.").
for _ in $(seq "$RUNS"); do
  clean a
  tool run -- "$(winpath "$WORK/a/traced-uninstall.exe")" -auto >/dev/null
  command=$(wine reg query "$entry" /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p')
  [[ $command =~ $pattern ]] || { echo "no UninstallString for Quirn Bench A: $command" >&2; exit 1; }
  sync
  tool run --phases "$(winpath "$WORK/a/phases.txt")" --until-gone 'C:\QuirnBench\a\f1999.dat' \
    --until-gone 'C:\QuirnBench\a\f0000.dat' -- "${BASH_REMATCH[1]}" "-uninstall=${BASH_REMATCH[2]}" \
    "-uninstallApp=${BASH_REMATCH[3]}" -auto >"$WORK/a/traced-run.txt"
  grep -E '^[0-9.]+ [0-9]+ [0-9]+$' "$WORK/a/traced-run.txt" | tail -n1 >>"$WORK/results/traced-uninstall"
  check_rc traced-uninstall
  sed -n 's/^phase //p' "$WORK/a/traced-run.txt" >>"$WORK/results/phases-uninstall"
done
clean a

# The disk's own share, without Wine: under Wine the Wine server makes every file's create and
# unlink itself, one at a time, so the native cost of the same work is a floor for every
# installer. The 2000 files of (b) copied into 20 new folders, and the 2000 files of (a) that our
# installer put in place removed once they are on the disk.
now() { date +%s.%N; }
for _ in $(seq "$RUNS"); do
  clean b
  sync
  start=$(now)
  mkdir -p "$(ours_dir b)" && cp -r "$DATA/b/." "$(ours_dir b)/"
  echo "$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}') 0 0" >>"$WORK/results/native-create-b"
  clean b
  clean a
  tool run -- "$(winpath "$WORK/a/ours.exe")" -auto >/dev/null
  sync
  start=$(now)
  find "$(ours_dir a)" -name '*.dat' -delete
  echo "$(awk -v a="$start" -v b="$(now)" 'BEGIN {print b - a}') 0 0" >>"$WORK/results/native-remove-a"
  clean a
done

for _ in $(seq "$RUNS"); do
  timed startup-ours -- "$(winpath "$BIN/installer.exe")" -testRun
  check_rc startup-ours
  timed startup-cmd -- cmd /c exit
done

# The installer checks the digest of its own file before its first change, on one core: the part
# of (c) that no parallel inflate can shorten.
for c in m20 c m1000; do
  for _ in $(seq "$RUNS"); do
    tool digest "$(winpath "$WORK/$c/ours.exe")" | grep -E '^[0-9.]+ 0 [0-9]+$' >>"$WORK/results/digest-$c"
    check_rc "digest-$c"
    tool inflate "$(winpath "$WORK/$c/reference.z")" | grep -E '^[0-9.]+ 0 0$' >>"$WORK/results/inflate-$c"
  done
done

# (c) again with the Wine server and both programs held to two processors, as on a machine of two
# cores: the first two that this run may use (a run held to some processors stays on them).
two_cores=$( [ "$(nproc)" -ge 2 ] && echo yes || echo no)
two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r from to; do seq "$from" "${to:-$from}"; done |
  head -n2 | paste -sd,)
if [ "$two_cores" = yes ]; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  taskset -c "$two" wineserver -p
  taskset -c "$two" setarch -R wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  tool() { taskset -c "$two" setarch -R wine "$BIN/bench_tool.exe" "$@" </dev/null | tr -d '\r'; }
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
for c in "${cases[@]}" f200 m20; do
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
nc=$(median native-create-b 1) nr=$(median native-remove-a 1)
printf 'The disk'"'"'s own share (native, no Wine): the 2000 files of (b) made by cp %.3f s (ours %s x it, peer %s x); the 2000 files of (a) removed by find -delete %.3f s (our uninstallation %s x it, peer'"'"'s %s x)\n' \
  "$nc" "$(ratio "$(median ours-b 1)" "$nc")" "$(ratio "$(median peer-b 1)" "$nc")" "$nr" "$(ratio "$uo" "$nr")" \
  "$(ratio "$up" "$nr")"
so=$(median startup-ours 1) sc=$(median startup-cmd 1)
printf 'Start-up: installer -testRun %.3f s, cmd /c exit %.3f s, ratio %s\n' "$so" "$sc" "$(ratio "$so" "$sc")"
m=$(median digest-c 1) r=$(median ref-c 1)
printf '(c) serial before the first change: Wine process start (cmd /c exit) %.3f s + the installer'"'"'s own digest %.3f s = %.3f s, of the %.3f s that 2.0 x plain allows\n' \
  "$sc" "$m" "$(awk -v a="$sc" -v b="$m" 'BEGIN {print a + b}')" "$(awk -v r="$r" 'BEGIN {print r / 2}')"

# Growth: the same work at three sizes, each beside plain zlib and NSIS of this run.
cores=$(nproc)
printf '\nGrowth, seconds (median of %d; of %d for 20000 files and 1000 MiB); peak working set in MiB\n' "$RUNS" "$LARGE_RUNS"
printf '%-30s %8s %8s %8s %9s %10s %9s %11s %9s\n' case ours ref peer ours/ref ours/peer "peak ours" "above stub" "peak peer"
growth_row() {
  local c=$1 o r p pp
  o=$(median "ours-$c" 1) r=$(median "ref-$c" 1) p=- pp=-
  if [ -s "$WORK/results/peer-$c" ]; then p=$(printf '%.3f' "$(median "peer-$c" 1)") pp=$(mib "$(median "peer-$c" 2)"); fi
  printf '%-30s %8.3f %8.3f %8s %9s %10s %9s %11s %9s\n' "${TITLE[$c]}" "$o" "$r" "$p" "$(ratio "$o" "$r")" \
    "$( [ "$p" = - ] && echo - || ratio "$o" "$p")" "$(mib "$(median "ours-$c" 2)")" \
    "$(mib "$(awk -v a="$(median "ours-$c" 2)" -v b="$stub_peak" 'BEGIN {print a - b}')")" "$pp"
}
for c in f200 a f20000 m20 c m1000; do growth_row "$c"; done
# Marginal cost: the time that the added files (or MiB) took, per file (per MiB).
marginal() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN {printf "%.3f", (b - a) * 1000 / n}'; }
for who in ours ref; do
  low=$(marginal "$(median "$who-f200" 1)" "$(median "$who-a" 1)" 1800)
  high=$(marginal "$(median "$who-a" 1)" "$(median "$who-f20000" 1)" 18000)
  printf '  %-4s per file: %s ms from 200 to 2000 files, %s ms from 2000 to 20000 (x %s); whole 2000: %s ms a file\n' \
    "$who" "$low" "$high" "$(ratio "$high" "$low")" "$(marginal 0 "$(median "$who-a" 1)" 2000)"
done
printf '  peer per file: %s ms from 200 to 2000 files; whole 2000: %s ms a file (the reference)\n' \
  "$(marginal "$(median peer-f200 1)" "$(median peer-a 1)" 1800)" "$(marginal 0 "$(median peer-a 1)" 2000)"
for who in ours peer ref; do
  low=$(marginal "$(median "$who-m20" 1)" "$(median "$who-c" 1)" 180)
  high=$(marginal "$(median "$who-c" 1)" "$(median "$who-m1000" 1)" 800)
  printf '  %-4s per MiB: %s ms from 20 to 200 MiB, %s ms from 200 to 1000 MiB (x %s)\n' "$who" "$low" "$high" \
    "$(ratio "$high" "$low")"
done
printf '  the goal: our 2000-to-20000 figure at most 1.3 x our 200-to-2000 one; NSIS'"'"'s whole-2000 figure for reference\n'
# The limit of a large file on this machine: process start, the installer's own digest (one
# core) and plain inflate spread over every core.
printf '\nLarge-file limit: Wine process start + own digest + plain inflate / %s cores\n' "$cores"
for c in m20 c m1000; do
  d=$(median "digest-$c" 1) i=$(median "inflate-$c" 1) o=$(median "ours-$c" 1) r=$(median "ref-$c" 1)
  limit=$(awk -v s="$sc" -v d="$d" -v i="$i" -v n="$cores" 'BEGIN {print s + d + i / n}')
  printf '  %-18s %.3f + %.3f + %.3f / %s = %.3f s; ours %.3f s = %s x the limit (goal 1.1); plain inflate+write %.3f s\n' \
    "${TITLE[$c]#(c) }" "$sc" "$d" "$i" "$cores" "$limit" "$o" "$(ratio "$o" "$limit")" "$r"
done
if [ "$HUGE" = 1 ]; then
  printf '  %s: installer %s bytes, ours %.3f s, peak %s MiB\n' "${TITLE[h3072]}" "$(size_of "$WORK/h3072/ours.exe")" \
    "$(median ours-h3072 1)" "$(mib "$(median ours-h3072 2)")"
fi
if [ "$two_cores" = yes ]; then
  o=$(median two-ours-c 1) r=$(median two-ref-c 1)
  printf '(c) on processors %s only: ours %.3f s, ref %.3f s, ref/ours %s\n' "$two" "$o" "$r" "$(ratio "$r" "$o")"
fi
# Where the time goes: the median of each phase over the traced runs, and its share of their sum.
TITLE[uninstall]="the uninstallation of (a)"
for c in "${phase_cases[@]}" uninstall; do
  shipped=$( [ "$c" = uninstall ] && median uninstall-ours 1 || median "ours-$c" 1)
  printf '\nPhases of %s, from process start to exit (test build, median of %d; whole run %.3f s, shipped stub %.3f s)\n' \
    "${TITLE[$c]}" "$RUNS" "$(median "traced-$c" 1)" "$shipped"
  sort -k1,1n -k2,2 -k3,3g "$WORK/results/phases-$c" | awk '
    function flush() { m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; name[++k] = nm; val[k] = m; sum += m }
    { key = $1 " " $2; if (NR > 1 && key != prev) flush(); if (key != prev) { n = 0; prev = key; nm = $2 } v[++n] = $3 }
    END { if (NR > 0) flush()
          for (i = 1; i <= k; ++i) printf "  %-30s %9.1f ms %6.1f %%\n", name[i], val[i] * 1000, (sum > 0 ? 100 * val[i] / sum : 0)
          printf "  %-30s %9.1f ms\n", "sum of the medians", sum * 1000 }'
done

# The goals, each a ratio of this run.
goal() { # text value limit
  printf '  %-52s %6s  (goal <= %s) %s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN {print a <= b ? "met" : "NOT met"}')"
}
printf '\nGoals, ratios of this run\n'
goal "200 x 4 KiB: ours/NSIS" "$(ratio "$(median ours-f200 1)" "$(median peer-f200 1)")" 0.7
goal "200 x 4 KiB: ours/plain" "$(ratio "$(median ours-f200 1)" "$(median ref-f200 1)")" 1.3
goal "one 20 MiB file: ours/NSIS" "$(ratio "$(median ours-m20 1)" "$(median peer-m20 1)")" 0.7
goal "one 20 MiB file: ours/plain" "$(ratio "$(median ours-m20 1)" "$(median ref-m20 1)")" 1.5
goal "2000 x 4 KiB in 20 folders: ours/NSIS" "$(ratio "$(median ours-b 1)" "$(median peer-b 1)")" 0.4
[ "$two_cores" = yes ] && goal "200 MiB on 2 cores: ours/plain" "$(ratio "$(median two-ours-c 1)" "$(median two-ref-c 1)")" 1.0
goal "uninstall of 2000 x 4 KiB: ours/NSIS" "$(ratio "$(median uninstall-ours 1)" "$(median uninstall-peer 1)")" 0.5

printf '\nSizes in bytes: stub %s' "$(size_of "$BIN/installer.exe")"
for c in "${cases[@]}"; do
  printf '; %s: ours %s, peer %s' "$c" "$(size_of "$WORK/$c/ours.exe")" "$(size_of "$WORK/$c/peer.exe")"
done
printf '\nLoad average (1, 5, 15 min) before: %s; after: %s; cores: %s\n' "$load_before" \
  "$load_after" "$(nproc)"
