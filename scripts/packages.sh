# shellcheck shell=bash disable=SC2034
# (The lists below are used by the scripts that source this file.)
# Shared by the scripts: make sure Debian packages are there.
# Usage: ensure_packages pkg...  As root it runs apt-get update once and installs
# what is missing; as another user it prints the one install line and fails.

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  if [ -z "${KESTREL_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
    export KESTREL_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building and testing need.
KESTREL_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpng-dev libsdl2-dev zlib1g-dev x11proto-dev libx11-dev libxfixes-dev nettle-dev
  console-setup-linux
  python3
  groff-base man-db
  dpkg-dev file
)

# Checking the Debian packages scripts/package builds (the build list makes them).
KESTREL_PACKAGE_PACKAGES=(lintian)

# The real VNC servers and X tools the end-to-end tests start on 127.0.0.1;
# libXfixes reads the cursor a display shows, libXcursor gives SDL colour cursors.
KESTREL_SERVER_PACKAGES=(
  xvfb x11vnc tightvncserver tigervnc-standalone-server xfonts-base
  x11-xserver-utils x11-apps x11-utils xdotool libxtst6 tmux iproute2 procps
  tigervnc-tools openssl xclip
  xterm libxfixes3 libxcursor1
  openbox tigervnc-viewer qemu-system-x86
)

# The static checks of scripts/lint (clang-tidy is Debian 12's clang-tidy-14).
KESTREL_LINT_PACKAGES=(clang-format clang-tidy shellcheck flake8 python3)

# The clang build (Debian 12's clang is clang 14).
KESTREL_CLANG_PACKAGES=(clang)

# The fuzzer: clang with libFuzzer and its sanitizer runtimes.
KESTREL_FUZZ_PACKAGES=("${KESTREL_CLANG_PACKAGES[@]}" libclang-rt-14-dev)
