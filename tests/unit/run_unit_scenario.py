#!/usr/bin/python3
"""The unit window end to end: a discipline user fills and saves an application (the exchange
scenarios' fill.scn), `pelpkg` packs it as a discipline package, then unit.scn logs in as the
unit, imports it through 导入学科文件, is asked 是否覆盖？ on a second import, deletes it and takes
the deletion back with 撤销上一步. Its transcript must equal unit.out. With --name submit,
submit.scn imports it, prints its sheet and the overview report, writes the committee's opinion
and presses 提交 with no center listening. With --name recover, recover.scn backs the unit up,
deletes the application and restores the backup.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scenariorun import lay_out, run, run_failed  # noqa: E402

PREFIX = "SH2009_10001_0812_10_"
PACKAGE = PREFIX + "261215_1000"
DOC = PREFIX + "XKJJ.DOCX"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pelrun", required=True)
    p.add_argument("--pelpkg", required=True)
    p.add_argument("--modeldb", required=True)
    p.add_argument("--ini", required=True)
    p.add_argument("--scenarios", required=True)
    p.add_argument("--fill", required=True)
    p.add_argument("--name", default="unit")
    args = p.parse_args()
    scenarios = os.path.abspath(args.scenarios)

    root = tempfile.mkdtemp(prefix="ravel_unit_")
    try:
        # A center nobody listens on.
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
        # The scenario names the package relative to its own folder.
        scenario = os.path.join(root, args.name + ".scn")
        # A backup made today is named by today's date.
        with open(os.path.join(scenarios, args.name + ".scn"), encoding="utf-8") as f:
            script = f.read().replace("YYYYMMDD", time.strftime("%Y%m%d"))
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(script)
        unit = run([program, "--scenario", scenario], root)
        # The installation's folder, today's backup number, the snapshot's and the draft's time
        # vary.
        text = unit.stdout.decode("utf-8").replace(os.path.realpath(root), "ROOT")
        text = text.replace(root, "ROOT")
        text = re.sub(r"SH2009_10001_\d{8}(\d{2,})\.zip", r"SH2009_10001_YYYYMMDD\1.zip", text)
        text = re.sub(r"（\d{4}-\d\d-\d\d \d\d:\d\d:\d\d）", "（TIME）", text)
        text = re.sub(r"\d{4}年\d\d月\d\d日 \d\d:\d\d:\d\d", "TIME", text)
        unit.stdout = text.encode("utf-8")
        failed = run_failed(unit, os.path.join(scenarios, args.name + ".out"))
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
