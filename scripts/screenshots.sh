#!/bin/bash
# The README's pictures, taken as users see them on a 1366×768 screen (Xvfb, Qt's xcb
# platform), into docs/screens/:
#   - login, chooser, check-results (beside the form), sheet-preview, unit-window: the windows
#     of the screen-fit test (tests/screenfit), saved as the screen shows them;
#   - the form's pages: docs/screens/screens.scn run by `pelrun --scenario` on a fresh
#     installation (its `shot` commands).
# Needs a build (default ./build) with pelrun, the model and screenfit_tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$PWD/docs/screens
screen="-screen 0 1366x768x24"

xvfb-run -a -s "$screen" env QT_QPA_PLATFORM=xcb RAVEL_SCREENSHOTS="$out" \
  "$build/tests/screenfit/screenfit_tests" \
  --gtest_filter='*/login:*/chooser:*/check_results_beside_the_form:*/sheet_preview:*/unit_window'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
python3 - "$root" "$build" <<'PY'
import sys
sys.path.insert(0, "tests")
import scenariorun
root, build = sys.argv[1], sys.argv[2]
scenariorun.lay_out(root, build + "/client/pelrun", build + "/modeldb",
                    build + "/common/ravelmark.ini")
PY
cp docs/screens/screens.scn "$root/"
(cd "$root" && xvfb-run -a -s "$screen" env QT_QPA_PLATFORM=xcb \
  binfile/pelrun --scenario "$root/screens.scn" > /dev/null)
cp "$root"/*.png "$out/"
ls -l "$out"/*.png
