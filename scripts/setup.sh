#!/usr/bin/env bash
# Installs what building and testing norvadel needs on Debian 12, once.
# Idempotent: a machine that has everything is left alone (no apt-get at all).
set -euo pipefail

pkgs=(cmake make g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386
      xvfb xauth x11-utils imagemagick xdotool locales fonts-ipafont-gothic googletest
      binutils-mingw-w64-i686 nasm dpkg-dev libjpeg-turbo-progs clang-format
      libtiff-tools liblcms2-utils
      meson ninja-build libavif-bin libjxl-tools libheif-examples python3
      unzip fonts-wine)  # unzip: the package check; fonts-wine: Marlett, the title bar buttons' glyphs (scripts/wine-run puts it in each prefix)

missing=()
sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# src_entry FILE SUITE: the deb-src entries of SUITE (its release, updates and
# security updates) in apt's FILE, then apt's lists.
src_entry() {
  sudo_ tee "/etc/apt/sources.list.d/$1" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $2 $2-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $2-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  sudo_ apt-get update -qq
}

# The codec libraries are built from Debian's source packages (scripts/codecs.sh),
# which apt reaches only through a deb-src entry.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup: adding Debian's source packages to apt"
  src_entry debian-src.sources bookworm
fi
# The codecs are those of Debian 13 (trixie): its source packages only, beside
# the machine's own suite, which stays Debian 12 (no binaries of trixie, no pin).
if ! apt-get indextargets --no-release-info 'Created-By: Sources' 'Release: trixie' 2>/dev/null | grep -q .; then
  echo "setup: adding Debian 13's source packages to apt"
  src_entry debian-trixie-src.sources trixie
fi

dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ -n "${need_i386:-}" ] || [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]:-} ${need_i386:+(and the i386 architecture)}"
  [ -n "${need_i386:-}" ] && sudo_ dpkg --add-architecture i386
  sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its ANSI code page from the locale: ja_JP.UTF-8 gives 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "setup: generating the ja_JP.UTF-8 locale"
  sudo_ sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | sudo_ tee -a /etc/locale.gen >/dev/null
  sudo_ locale-gen >/dev/null
fi
