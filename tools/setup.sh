#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3
  # the comparison codec of the SILK benchmarks and quality tool
  libspeex-dev
  # desktop and core (Qt 6 Widgets, QtXml, QtTest)
  qt6-base-dev qt6-base-dev-tools libqt6xml6 libgl-dev xvfb xauth fonts-dejavu-core fonts-dejavu-extra
  # dialog text in Arial's widths (Liberation Sans) and Chinese names in the records (WenQuanYi Micro Hei)
  fonts-liberation2 fonts-wqy-microhei
  # the window's X hints (xcb)
  libxcb1-dev
  # a notification-area host, three window managers (xfwm4 with a private session bus for its
  # settings), X input and the root window's properties for the tests under Xvfb
  trayer xdotool openbox xfwm4 icewm dbus-daemon x11-utils
  # SIP stack and media
  liblinphone-dev liblinphone++10 libmediastreamer-dev libortp-dev libbctoolbox-dev libbellesip-dev linphone-common
  # platform layers
  libasound2-dev libcurl4-openssl-dev
  # real peers and speech material for the tests
  kamailio kamailio-presence-modules kamailio-extra-modules sip-tester pulseaudio espeak-ng sox iproute2
  # a DNS server with SRV records on a loopback port
  dnsmasq-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# apt runs as root: directly, or through sudo with only the variables it needs (not the caller's
# whole environment).
APT=(env DEBIAN_FRONTEND=noninteractive apt-get)
SYSTEMCTL=(systemctl)
if [ "$(id -u)" -ne 0 ]; then
  APT=(sudo "${APT[@]}")
  SYSTEMCTL=(sudo systemctl)
fi
echo "setup: installing ${missing[*]}" >&2
"${APT[@]}" update -q
"${APT[@]}" install -y -q --no-install-recommends "${missing[@]}"
# kamailio's package starts a system service on install; the tests run their own instances. Only a
# service this run installed is stopped: one the user had before is left as it was.
for p in "${missing[@]}"; do
  if [ "$p" = kamailio ] && command -v systemctl >/dev/null 2>&1; then
    "${SYSTEMCTL[@]}" disable --now kamailio >/dev/null 2>&1 || true
  fi
done
