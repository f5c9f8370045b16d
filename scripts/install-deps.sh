#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
# With --fuzz, also the clang, libFuzzer and symbolizer that scripts/fuzz.sh builds and runs with.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config git diffutils
  libfyaml-dev libre2-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
)
# kubectl applies the example's cluster documents (scripts/run-example.sh and
# its end-to-end test); a kubectl already installed serves as well.
command -v kubectl >/dev/null || packages+=(kubernetes-client)
# clang 19 is the first whose concepts let libstdc++ 12 offer std::expected.
if [[ "${1:-}" == "--fuzz" ]]; then packages+=(clang-19 libclang-rt-19-dev llvm-19); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
