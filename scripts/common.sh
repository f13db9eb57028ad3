# SPDX-License-Identifier: MIT
# Shared by scripts/run, scripts/test, scripts/bench and scripts/fuzz: installs what is missing, configures and builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build/release"

PACKAGES=(
  cmake g++ ninja-build pkgconf lld
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev libx11-dev fonts-ipafont-gothic fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev libisal-dev nlohmann-json3-dev
  libspng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev libjpeg-turbo-progs webp appstream parallel lintian dpkg-dev libxcb1-dev xvfb
  slurm-wlm munge bindfs strace imagemagick
)

# apt-get only when something is missing, so a second run is quick.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# Both builds link with lld: some thirty programs, each linked in a fifth of
# the time GNU ld takes (the tests' with Qt's libraries most of all).
LINK_WITH_LLD=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)

# Configures the build made with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, without Qt, in "$1": the exporter's and the
# cores' tests and the readers' fuzz targets share it. Optimised as the
# release is (the tests' own code is not: tests/CMakeLists.txt) and with
# assertions on, so that the set's phase checks run; line tables only,
# enough for the sanitizers' reports.
configure_sanitized() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O2 -gline-tables-only" \
    -DVEXLOR_SANITIZE=ON -DVEXLOR_BUILD_FUZZER=ON -DVEXLOR_BUILD_UI=OFF -DVEXLOR_BUILD_BENCH=OFF \
    -DVEXLOR_CLUSTER_TEST=OFF "${LINK_WITH_LLD[@]}" >/dev/null
}

# Configures the release build and builds it; arguments go to the build step
# (for example --target NAME). CASES_ALONE=OFF: each GoogleTest program's
# cases run together only, shuffled (tests/CMakeLists.txt).
build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${LINK_WITH_LLD[@]}" \
    -DVEXLOR_TEST_CASES_ALONE="${CASES_ALONE:-ON}" >/dev/null
  cmake --build "$BUILD_DIR" "$@"
}
