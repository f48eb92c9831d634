#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -eu
# Two clones set up at once would race for apt's lock and one would fail:
# the second waits for the first and then finds its packages installed.
if [ -z "${KVN_SETUP_LOCKED:-}" ] && [ "$(id -u)" -eq 0 ] && command -v flock >/dev/null; then
  KVN_SETUP_LOCKED=1 exec flock /var/lock/kvn-setup-debian.lock sh "$0" "$@"
fi
packages="cmake ninja-build g++ zlib1g-dev googletest nlohmann-json3-dev openjdk-17-jdk-headless
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine xvfb osslsigncode openssl jq util-linux e2fsprogs python3
python3-jsonschema python3-yaml
clang libclang-rt-14-dev imagemagick dpkg-dev bsdutils libssl-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing (run this as root to install them)" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
