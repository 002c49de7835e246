#!/usr/bin/env bash
# Runs the system on this machine: installs the packages, builds, lays out a demo
# installation, starts the center stand-in on loopback and then the launcher.
#   DEMO=dir   where the installation goes (default ./demo)
#   PORT=n     the center's port (default 8731, the port the installed settings name)
#   SKIP_DEPS=1  do not run apt-get (packages already there)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
[ "${SKIP_DEPS:-0}" = 1 ] || scripts/install-deps.sh
BUILD=${BUILD:-build}
DEMO=${DEMO:-$ROOT/demo}
PORT=${PORT:-8731}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVEL_PLATFORM_ONLY=OFF \
  -DRAVEL_SANITIZE=OFF -DRAVEL_CENTER_PORT="$PORT"
ninja -C "$BUILD"

# The center keeps its data beside the installation. Its update key is made once; the
# installation carries the public half, against which the updater checks every update.
CENTER_DATA="$DEMO/center-data"
mkdir -p "$CENTER_DATA"
if [ ! -f "$CENTER_DATA/update-key" ]; then
  "$BUILD/center/center" --data "$CENTER_DATA" --new-update-key "$CENTER_DATA/update-key.pub"
elif [ ! -f "$CENTER_DATA/update-key.pub" ]; then
  openssl pkey -in "$CENTER_DATA/update-key" -pubout -out "$CENTER_DATA/update-key.pub"
fi
cmake -S . -B "$BUILD" -DRAVEL_UPDATE_KEY="$CENTER_DATA/update-key.pub" >/dev/null
cmake --install "$BUILD" --prefix "$DEMO"

# The demo's own unit list and version table are the center's publication, signed, with the
# versions the installation has (publish newer ones to try the updater).
PUBLICATION="$CENTER_DATA/publication"
mkdir -p "$PUBLICATION"
cp -f "$DEMO/modeldb/XX_DW.DBF" "$PUBLICATION/XX_DW.DBF"
cp -f "$DEMO/modeldb/xt_bbh.dbf" "$PUBLICATION/XT_BBH.DBF"
VERSIONS=$("$DEMO/binfile/dbfsql" "$DEMO/modeldb" "select prgtype, versionnum from xt_bbh" |
  tail -n +2 | awk -F'\t' '{ printf "%s-%s;", $1, $2 }')
"$BUILD/center/center" --data "$CENTER_DATA" --publish "$PUBLICATION" --versions "$VERSIONS" >/dev/null

# The demo account lets unit 10001 log in to the center (change it with: center --data DIR
# --set-password 10001).
"$DEMO/binfile/center" --listen "127.0.0.1:$PORT" --data "$CENTER_DATA" \
  --demo-account 10001:demo10001 &
CENTER_PID=$!
trap 'kill "$CENTER_PID" 2>/dev/null || true' EXIT
sleep 1
echo "center: http://127.0.0.1:$PORT/quenly/  (data in $CENTER_DATA)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display: start $DEMO/binfile/kolvane from a desktop session."
  echo "The center keeps running; press Ctrl-C to stop it."
  wait "$CENTER_PID"
else
  "$DEMO/binfile/kolvane"
  echo "The launcher has ended; the center keeps running until Ctrl-C."
  wait "$CENTER_PID"
fi
