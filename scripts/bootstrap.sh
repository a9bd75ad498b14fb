#!/usr/bin/env bash
# Installs the cross toolchain, Wine and GoogleTest from Debian's packages and builds the
# mingw static libraries (libpng, libjpeg-turbo, expat, wxWidgets) from Debian's source
# packages into a cache outside the work tree. Idempotent: what is built already is skipped.
#
#   scripts/bootstrap.sh            # everything
#   QUIRN_DEPS_CACHE=/path ...      # cache folder (default ~/.cache/quirn-installer-deps)
set -euo pipefail

CACHE=${QUIRN_DEPS_CACHE:-$HOME/.cache/quirn-installer-deps}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
export QUIRN_DEPS_PREFIX="$CACHE/mingw"
PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 libz-mingw-w64-dev
      googletest cmake ninja-build dpkg-dev xvfb git pkg-config
      clang libclang-rt-14-dev llvm zlib1g-dev) # the native fuzzers (scripts/fuzz.sh)
# Screenshots of the tests' virtual display (xwd, then netpbm to PNG).
PKGS+=(x11-apps netpbm)
# The benchmark's peer installer (scripts/bench.sh).
PKGS+=(nsis)
# The source format check (scripts/check-format.sh).
PKGS+=(clang-format)
# The tests' reference readers: Python's configparser and expat (tests/ini-python.sh, tests/xml-corpus.sh).
PKGS+=(python3)

log() { printf '[bootstrap] %s\n' "$*"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# 1. Debian packages.
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# 2. Source entries for apt-get source, the same suites as the binary entries.
ensure_deb_src() {
  local f=/etc/apt/sources.list.d/quirn-deb-src.sources
  [ -f "$f" ] && return 0
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$src" | as_root tee "$f" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      as_root tee /etc/apt/sources.list.d/quirn-deb-src.list >/dev/null
    as_root touch "$f"
  fi
  as_root apt-get update -q
}

src_versions() { # source versions apt knows for a package, newest first
  { apt-cache showsrc "$1" 2>/dev/null || true; } | awk '/^Version:/{print $2}' | sort -rV | uniq
}

mkdir -p "$CACHE/src" "$CACHE/stamps"
PREFIX="$CACHE/mingw"
mkdir -p "$PREFIX"

# Picks the newest version whose source can really be fetched (a mirror may lack a suite's
# .dsc), unpacks it once, and sets SRC_DIR and SRC_VER.
fetch_source() {
  local pkg=$1 ver dir
  [ -n "$(src_versions "$pkg")" ] || ensure_deb_src
  for ver in $(src_versions "$pkg"); do
    dir="$CACHE/src/$pkg-$ver"
    if [ -f "$dir/.unpacked" ]; then SRC_DIR="$dir/src"; SRC_VER=$ver; return 0; fi
    rm -rf "$dir"; mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q --download-only "$pkg=$ver" >"$dir/fetch.log" 2>&1) &&
       ls "$dir"/*.dsc >/dev/null 2>&1 &&
       (cd "$dir" && dpkg-source -x "$(ls ./*.dsc | head -n1)" src >>"$dir/fetch.log" 2>&1); then
      touch "$dir/.unpacked"; SRC_DIR="$dir/src"; SRC_VER=$ver; return 0
    fi
    log "$pkg $ver: source not available, trying an older version"
    rm -rf "$dir"
  done
  echo "no fetchable source package for $pkg" >&2; exit 1
}

cmake_dep() { # name pkg srcsubdir flags...
  local name=$1 pkg=$2 sub=$3; shift 3
  local stamp cached
  cached=$(ls "$CACHE/stamps/$name-"* 2>/dev/null | head -n1 || true)
  [ -n "$cached" ] && { log "$(basename "$cached"): cached"; return 0; }
  fetch_source "$pkg"
  local src=$SRC_DIR ver=$SRC_VER
  stamp="$CACHE/stamps/$name-$ver"
  log "$name $ver: building"
  # Debian's expat patches test "#if XML_DTD == 1", which the CMake config header leaves empty.
  [ "$name" = expat ] && sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/$sub/expat_config.h.cmake"
  local b="$CACHE/build/$name"
  rm -rf "$b"
  cmake -S "$src/$sub" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" "$@" >"$CACHE/build-$name.log" 2>&1
  cmake --build "$b" -j "$JOBS" >>"$CACHE/build-$name.log" 2>&1 &&
  cmake --install "$b" >>"$CACHE/build-$name.log" 2>&1 || { tail -n 40 "$CACHE/build-$name.log" >&2; exit 1; }
  rm -rf "$b"
  touch "$stamp"
}

cmake_dep libpng libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/$HOST/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$HOST/include
cmake_dep libjpeg libjpeg-turbo . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
cmake_dep expat expat expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON

# wxWidgets, msw port, static, with only the parts the graphical front end and its rich text and
# HTML controls use; built for size, each function in a section of its own so that the
# installer's link drops what nothing calls. The stamp carries a digest of the options, so a
# cache built with other options is rebuilt.
WX_FLAGS="-Os -ffunction-sections -fdata-sections"
WX_OPTIONS=(--disable-shared --with-msw
  --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --without-libtiff --with-expat=sys
  --without-regex --without-liblzma --disable-webview --disable-mediactrl --disable-propgrid
  --disable-ribbon --disable-stc --disable-aui --disable-xrc --without-opengl
  --disable-richtooltip --disable-debugreport --disable-tests --disable-sound --disable-joystick
  --disable-printarch --disable-postscript --disable-fs_inet --disable-protocols --disable-url
  --disable-sockets --disable-ipc --without-libcurl --disable-secretstore --disable-webrequest
  --without-nanosvg --disable-svg
  --disable-grid --disable-dataviewctrl --disable-treelist --disable-calendar --disable-datepick
  --disable-timepick --disable-wizarddlg --disable-aboutdlg --disable-creddlg --disable-finddlg
  --disable-numberdlg --disable-tipdlg --disable-splash --disable-bannerwindow --disable-actindicator
  --disable-addremovectrl --disable-animatectrl --disable-commandlinkbutton --disable-editablebox
  --disable-notifmsg --disable-rearrangectrl --disable-richmsgdlg --disable-searchctrl
  --disable-taskbaricon --disable-taskbarbutton --disable-toolbook --disable-treebook
  --disable-listbook --disable-choicebook --disable-collpane --disable-hyperlink --disable-prefseditor
  --disable-bmpcombobox --disable-odcombobox --disable-sash --disable-mdi --disable-mdidoc
  --disable-docview --disable-filehistory --disable-miniframe --disable-dialupman --disable-spellcheck
  --disable-uiactionsim --disable-privatefonts --disable-fswatcher --disable-snglinst
  --disable-tarstream --disable-arttango --disable-pcx --disable-tga --disable-iff --disable-pnm
  --disable-graphics-d2d --disable-htmlhelp --disable-mshtmlhelp --disable-fontpicker
  --disable-dirpicker --disable-filepicker --disable-colourpicker --disable-filectrl --disable-infobar
  --disable-busyinfo --disable-progressdlg --disable-tipwindow --disable-statusbar --disable-toolbar
  --disable-tbarnative --disable-checklst --disable-slider --disable-scrollbar --disable-togglebtn
  --disable-hotkey --disable-dctransform --disable-backtrace --disable-cmdline --without-subdirs)
wxkey=$(printf '%s\n' "$WX_FLAGS" "${WX_OPTIONS[@]}" | md5sum | cut -c1-12)
wxcached=$(ls "$CACHE/stamps/wxwidgets-"*"-$wxkey" 2>/dev/null | head -n1 || true)
if [ -n "$wxcached" ]; then
  log "$(basename "$wxcached"): cached"
else
  fetch_source wxwidgets3.2
  src=$SRC_DIR wxstamp="$CACHE/stamps/wxwidgets-$SRC_VER-$wxkey"
  log "wxWidgets $SRC_VER: building (several minutes)"
  # A build with other options goes first, with the libraries it alone had.
  rm -rf "$CACHE/stamps/wxwidgets-"* "$PREFIX"/lib/libwx_* "$PREFIX/lib/wx" "$PREFIX/include/wx-3.2" \
    "$PREFIX/bin/wx-config" "$PREFIX"/bin/wxrc*
  b="$CACHE/build/wx"; rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && CPPFLAGS="-I$PREFIX/include -I/usr/$HOST/include" LDFLAGS="-L$PREFIX/lib -L/usr/$HOST/lib" \
     CC=$HOST-gcc-posix CXX=$HOST-g++-posix CFLAGS="$WX_FLAGS" CXXFLAGS="$WX_FLAGS" \
     "$src/configure" --host=$HOST --prefix="$PREFIX" "${WX_OPTIONS[@]}" >"$CACHE/build-wx.log" 2>&1 &&
   make -j "$JOBS" >>"$CACHE/build-wx.log" 2>&1 && make install >>"$CACHE/build-wx.log" 2>&1) ||
    { tail -n 40 "$CACHE/build-wx.log" >&2; exit 1; }
  rm -rf "$b"
  touch "$wxstamp"
fi

# GoogleTest sources come from the googletest package; the project builds them with the cross compiler.
[ -d /usr/src/googletest/googletest ] || { echo "googletest sources missing" >&2; exit 1; }

echo "$CACHE" >"$CACHE/.path"
log "dependencies ready in $CACHE"
