#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
$SUDO apt-get install -y \
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
  libsqlite3-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n \
  libzip-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libmicrohttpd-dev \
  libpugixml-dev libxlsxwriter-dev libfreexl-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-dbf python3-dbfread ca-certificates curl fonts-wqy-zenhei \
  zlib1g-dev zip unzip p7zip-full \
  fonts-arphic-uming fonts-liberation2 fontconfig python3-docx poppler-utils \
  python3-openpyxl libreoffice-calc-nogui libreoffice-writer-nogui \
  xvfb xauth
# Every program on the machine draws the fonts documents name (宋体, 黑体, 仿宋_GB2312, Times New
# Roman, Arial) with the free fonts of our layout, so a word processor paginates our documents as
# our PDFs do.
$SUDO install -m 644 "$(dirname "$0")/../platform/doc/fonts.conf" \
  /etc/fonts/conf.d/35-ravelmark-fonts.conf
