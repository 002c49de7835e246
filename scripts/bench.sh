#!/usr/bin/env bash
# Runs the benchmarks, each in one run against its peer:
#   the SQL engine against native SQLite and python3-dbf ([rows], default 100000);
#   the package writer against Info-ZIP's zip (ONLY=packages runs this one alone);
#   the document module against poppler reading its PDFs (ONLY=documents runs this one alone);
#   the check (pelcheck) against dbfsql replaying its statements (ONLY=check runs this one alone);
#   opening and saving the application form against dbfsql reading its tables (ONLY=form);
#   the summary sheet (peldoc sheet) against LibreOffice converting it, or pdftotext reading
#   its PDF where LibreOffice is not installed (ONLY=sheet runs this one alone);
#   the workbook reader (pelxls dump) against openpyxl reading the same file (ONLY=xlsx);
#   the work on one application of a unit holding 1, 100 and 1000 (ONLY=scale runs this one
#   alone; SCALE_SIZES and SCALE_CHECKS change the sizes and the number of repeated checks);
#   the unit import (pelunit import) against unzip -P and cp of the same packages, and the
#   unit's overview reports (pelunit report) against LibreOffice converting a workbook of the
#   same rows (ONLY=unit);
#   the upload to the center and the center copy's download (pelunit upload) against curl over
#   the same routes, and their peak memory for a 2 MB and a 200 MB package (ONLY=exchange).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "sql" ]; then
  ninja -C "$BUILD" dbf_bench dbfsql
  "$BUILD/bench/dbf_bench" "${1:-100000}" "$PWD/$BUILD/tools/dbfsql" "$PWD/bench/python_peer.py"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "packages" ]; then
  ninja -C "$BUILD" package_bench model
  "$BUILD/bench/package_bench" "$PWD/$BUILD/modeldb"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "documents" ]; then
  ninja -C "$BUILD" doc_bench model
  "$BUILD/bench/doc_bench" "$PWD/$BUILD/modeldb"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "check" ]; then
  ninja -C "$BUILD" check_bench pelcheck dbfsql model
  "$BUILD/bench/check_bench" "$PWD/$BUILD/tools/pelcheck/pelcheck" "$PWD/$BUILD/tools/dbfsql" \
    "$PWD/$BUILD/modeldb"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "form" ]; then
  ninja -C "$BUILD" form_bench pelrun dbfsql model
  "$BUILD/bench/form_bench" "$PWD/$BUILD/client/pelrun" "$PWD/$BUILD/tools/dbfsql" \
    "$PWD/$BUILD/modeldb" "$PWD/$BUILD/common/ravelmark.ini"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "sheet" ]; then
  ninja -C "$BUILD" sheet_bench peldoc model
  "$BUILD/bench/sheet_bench" "$PWD/$BUILD/modeldb" "$PWD/$BUILD/tools/peldoc/peldoc"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "xlsx" ]; then
  ninja -C "$BUILD" pelxls
  /usr/bin/python3 bench/xlsx_bench.py "$PWD/$BUILD/tools/pelxls/pelxls"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "scale" ]; then
  # the unit list and the import are measured with pelunit where the build has it
  UNIT_TOOL=()
  if ninja -C "$BUILD" -t targets all | grep -q '^pelunit:'; then
    ninja -C "$BUILD" pelunit
    UNIT_TOOL=("$PWD/$(find "$BUILD" -type f -name pelunit -perm -u+x | head -1)")
  fi
  ninja -C "$BUILD" scale_bench pelcheck peldoc pelrun pelpkg model
  "$BUILD/bench/scale_bench" "$PWD/$BUILD/tools/pelcheck/pelcheck" "$PWD/$BUILD/tools/peldoc/peldoc" \
    "$PWD/$BUILD/client/pelrun" "$PWD/$BUILD/tools/pelpkg/pelpkg" "$PWD/$BUILD/modeldb" \
    "$PWD/$BUILD/common/ravelmark.ini" "${UNIT_TOOL[@]}"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "unit" ]; then
  ninja -C "$BUILD" unit_bench pelunit model
  "$BUILD/bench/unit_bench" "$PWD/$BUILD/tools/pelunit/pelunit" "$PWD/$BUILD/modeldb"
  ninja -C "$BUILD" unitreport_bench
  "$BUILD/bench/unitreport_bench" "$PWD/$BUILD/modeldb" "$PWD/$BUILD/tools/pelunit/pelunit"
fi
if [ -z "${ONLY:-}" ] || [ "${ONLY}" = "exchange" ]; then
  ninja -C "$BUILD" pelunit pelpkg center model
  /usr/bin/python3 bench/exchange_bench.py "$PWD/$BUILD/tools/pelunit/pelunit" \
    "$PWD/$BUILD/tools/pelpkg/pelpkg" "$PWD/$BUILD/center/center" "$PWD/$BUILD/modeldb" \
    "$PWD/$BUILD/common/ravelmark.ini"
fi
