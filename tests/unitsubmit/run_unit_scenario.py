#!/usr/bin/python3
"""The unit window end to end: `pelrun --scenario` fills and saves an application as a discipline
user (the exchange tests' fill.scn), `pelpkg` packs it as a discipline package, `pelunit import`
merges it into unit 10001, then unit.scn prints its sheet and the overview report, writes the
committee's opinion (which removes the printed sheet) and presses 提交 with no center to ask.
Its transcript must equal unit.out (the draft time written as "…").
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scenariorun import lay_out, run, run_failed  # noqa: E402

PREFIX = "SH2009_10001_0812_10_"
PACKAGE = PREFIX + "261215_1000"
DOC = PREFIX + "XKJJ.DOCX"
DRAFT = re.compile(rb"\d{4}\xe5\xb9\xb4\d\d\xe6\x9c\x88\d\d\xe6\x97\xa5 \d\d:\d\d:\d\d")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pelrun", required=True)
    p.add_argument("--pelpkg", required=True)
    p.add_argument("--pelunit", required=True)
    p.add_argument("--modeldb", required=True)
    p.add_argument("--ini", required=True)
    p.add_argument("--fill", required=True)
    p.add_argument("--scenarios", required=True)
    args = p.parse_args()
    scenarios = os.path.abspath(args.scenarios)

    root = tempfile.mkdtemp(prefix="ravel_unitscn_")
    try:
        # A center nobody listens on: the submission cannot read a version number.
        program = lay_out(root, args.pelrun, args.modeldb, args.ini,
                          settings={"HTTPADDRESS": "127.0.0.1", "HTTPSOCKET": "9"},
                          extra_dirs=["export"])
        fill = run([program, "--scenario", os.path.abspath(args.fill)], root)
        if fill.returncode != 0:
            print("fill.scn failed:\n" + fill.stdout.decode() + fill.stderr.decode("utf-8", "replace"))
            return 1
        shutil.copyfile(os.path.join(args.modeldb, "xkjj.docx"),
                        os.path.join(root, "xkworkdb", "doc", DOC))
        pack = run([args.pelpkg, "pack", "export/", "xkworkdb/", PREFIX, PACKAGE, "--docs", DOC,
                    "--install", root], root)
        if pack.returncode != 0:
            print("pelpkg pack failed: " + pack.stderr.decode("utf-8", "replace"))
            return 1
        imported = run([args.pelunit, "import", root, "SH2009;1;10001",
                        os.path.join(root, "export", PACKAGE + ".zip")], root)
        if imported.returncode != 0:
            print("pelunit import failed: " + imported.stdout.decode() +
                  imported.stderr.decode("utf-8", "replace"))
            return 1

        unit = run([program, "--scenario", os.path.join(scenarios, "unit.scn")], root)
        unit = subprocess.CompletedProcess(unit.args, unit.returncode,
                                           DRAFT.sub("…".encode(), unit.stdout), unit.stderr)
        failed = run_failed(unit, os.path.join(scenarios, "unit.out"))
        # The changed opinion made the printed sheet stale: it is gone.
        if os.path.exists(os.path.join(root, "dwworkdb", "doc", "SH2009_10001_0812_10.docx")):
            print("the sheet printed before the opinion changed is still in dwworkdb/doc")
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
