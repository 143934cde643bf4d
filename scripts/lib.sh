# Shared by scripts/run and scripts/test: install what is missing, configure, build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(cmake ninja-build g++ ccache lld pkg-config
  qt6-base-dev qt6-charts-dev qt6-svg-dev qt6-serialport-dev
  libsqlite3-dev nettle-dev libsodium-dev libcanberra-dev libxlsxwriter-dev libcapi20-dev libxcb1-dev libxcb-xtest0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils unzip fonts-dejavu-core xvfb xauth icewm dbus xdg-utils qt6-translations-l10n
  desktop-file-utils appstream locales)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# The desktops the tests run the program's number texts under: English and German. localedef
# writes them to the system's locale archive.
LOCALES=(en_US de_DE)

generate_locales() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for l in "${LOCALES[@]}"; do
    locale -a 2>/dev/null | grep -qx "$l.utf8" || $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
}

# configure_and_build <build dir> <cmake options...>
configure_and_build() {
  local dir="$1"; shift
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kalmora-ccache}"
  # Paths below the checkout are hashed relative to it, and the build folder is not hashed, so
  # two checkouts of the same sources (a clone, a worktree) share the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" -j "${KALMORA_JOBS:-$(nproc)}"
}
