#!/usr/bin/env bash
# Installs the Debian packages seisenda needs that are not there yet (as root, or through sudo).
#   deps.sh                      building, testing and packaging
#   deps.sh --play               only building and playing (what scripts/play.sh needs)
#   deps.sh --with-window-tools  also what trying the window under Xvfb needs
#   deps.sh --with-web           building the page: emscripten, and Python for its server
#   deps.sh --with-web-tests     also emscripten and Chromium (the page's tests)
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          libsdl2-dev libx11-dev libxext-dev libpng-dev zlib1g-dev libcli11-dev libboost-context-dev nettle-dev unifont)
[ "${1:-}" = "--play" ] || [ "${1:-}" = "--with-web" ] ||
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev
               libsndfile1-dev libavformat-dev libavcodec-dev libswscale-dev
               help2man appstream desktop-file-utils dpkg-dev lintian clang-format
               strace  # a run killed as it writes its kept best score
               xvfb  # the window's picture is tested on an X server of the test's own
               pulseaudio pulseaudio-utils  # and its sound on a sound server of its own
               retroarch-dev retroarch dbus-daemon  # the libretro core, run in RetroArch
               g++-mingw-w64-x86-64-posix wine64 libstb-dev libz-mingw-w64-dev)  # Windows, Wine
for option in "$@"; do
    case "$option" in
        --with-window-tools) packages+=(xvfb xdotool imagemagick sox) ;;
        --with-web) packages+=(emscripten python3) ;;             # the page and its server
        --with-web-tests) packages+=(emscripten chromium) ;;      # the page's tests in a browser
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "seisenda: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
