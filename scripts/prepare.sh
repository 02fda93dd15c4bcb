# Installs what the build needs (apt and npm packages) and defines build_all,
# which builds the page and the program.
# Sourced by ./run and ./test; works as root or through sudo on Debian 12.

# The program's run-time packages that nothing links (fonts, Qt's translations
# and window system plugins) are the Debian package's dependencies too:
# NILK_RUNTIME_PACKAGES in CMakeLists.txt.
APT_PACKAGES=(
  cmake g++ make pkg-config dpkg-dev
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-webchannel-dev qt6-websockets-dev
  libpulse-dev
  libsqlite3-dev sqlite3 libsodium-dev libbrotli-dev libgtest-dev
  qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth x11-utils xdotool minisign openssl
  pulseaudio pulseaudio-utils espeak-ng sox
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for package in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
  fi
  # npm ci only when the lock file changed since the last install.
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
}

# Builds the page, then the given CMake targets (everything when none).
# NILK_TEST_HOOKS=ON (set by ./test) makes a test build: fixed outside hosts
# can then be pointed at local fakes. Switching it rebuilds one file.
build_all() {
  npm run --silent build
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNILK_TEST_HOOKS="${NILK_TEST_HOOKS:-OFF}" >/dev/null
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build build -j "$(nproc)" "${targets[@]}"
}

install_packages
