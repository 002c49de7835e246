#!/usr/bin/python3
"""The form's package buttons end to end: `pelrun --scenario` fills and saves an application
(fill.scn), `pelpkg` packs it with a narrative document as a discipline package (and a copy
under another category's name), then exchange.scn changes the application, imports the
package through 导入学科文件 and presses 导出学科文件. Its transcript must equal exchange.out,
and the imported document must be back in xkworkdb/doc.

Then a crash is left behind as a killed unpack leaves it (the conferences table half replaced,
its old file parked, the journal naming both, staged and temporary files of dead processes):
the next login rolls it back before it reads a table (crash.scn shows the old rows) and removes
the leftovers.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scenariorun import lay_out, run, run_failed  # noqa: E402

PREFIX = "SH2009_10001_0812_10_"
PACKAGE = PREFIX + "261215_1000"
DOC = PREFIX + "XKJJ.DOCX"


def crash_recovered_at_login(program, root, scenarios):
    """True (after printing why) when the login does not make a crashed replacement whole."""
    xk = os.path.join(root, "xkworkdb")
    name = next(n for n in os.listdir(xk) if n.upper() == (PREFIX + "XM_SH_XSJL_XSHY.DBF"))
    live = os.path.join(xk, name)
    parked = os.path.join(xk, "." + name + ".install-old")
    staged = os.path.join(xk, "." + name + ".install-new")
    os.rename(live, parked)
    with open(live, "wb") as f:
        f.write(b"half of a table set that was never swapped in")
    journal = os.path.join(xk, PACKAGE + ".zip.unpack.journal")  # a killed `pelpkg unpack`
    with open(journal, "w", encoding="utf-8") as f:
        f.write("%s\t%s\t%s\n" % (live, staged, parked))
    leftovers = [staged, journal + ".tmp", os.path.join(xk, "doc", "." + DOC + ".install-new"),
                 os.path.join(xk, "doc", ".~" + PREFIX + "SHEET.docx.part"),
                 os.path.join(xk, "doc", ".ravel-doc-Ab12Cd"), os.path.join(xk, ".zipx-Ef34Gh")]
    for path in leftovers:
        with open(path, "wb") as f:
            f.write(b"left by a killed process")
    os.makedirs(os.path.join(xk, ".unpack-Gh56Ij", "doc"))
    leftovers += [journal, parked, os.path.join(xk, ".unpack-Gh56Ij")]

    crash = run([program, "--scenario", os.path.join(scenarios, "crash.scn")], root)
    failed = run_failed(crash, os.path.join(scenarios, "crash.out"))
    for path in leftovers:
        if os.path.exists(path):
            failed = True
            print("left after the login: " + path)
    return failed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pelrun", required=True)
    p.add_argument("--pelpkg", required=True)
    p.add_argument("--modeldb", required=True)
    p.add_argument("--ini", required=True)
    p.add_argument("--scenarios", required=True)
    args = p.parse_args()
    scenarios = os.path.abspath(args.scenarios)

    root = tempfile.mkdtemp(prefix="ravel_exchange_")
    try:
        program = lay_out(root, args.pelrun, args.modeldb, args.ini, extra_dirs=["export"])

        fill = run([program, "--scenario", os.path.join(scenarios, "fill.scn")], root)
        if fill.returncode != 0:
            print("fill.scn failed:\n" + fill.stdout.decode() + fill.stderr.decode("utf-8", "replace"))
            return 1
        # The packed introduction: the model's template, a document the import can lay out.
        doc = os.path.join(root, "xkworkdb", "doc", DOC)
        shutil.copyfile(os.path.join(args.modeldb, "xkjj.docx"), doc)
        with open(doc, "rb") as f:
            packed = f.read()
        pack = run([args.pelpkg, "pack", "export/", "xkworkdb/", PREFIX, PACKAGE, "--docs", DOC,
                    "--install", root], root)
        if pack.returncode != 0:
            print("pelpkg pack failed: " + pack.stderr.decode("utf-8", "replace"))
            return 1
        shutil.copy2(os.path.join(root, "export", PACKAGE + ".zip"),
                     os.path.join(root, "export", PACKAGE.replace("_10_", "_20_") + ".zip"))
        os.remove(doc)

        exchange = run([program, "--scenario", os.path.join(scenarios, "exchange.scn")], root)
        failed = run_failed(exchange, os.path.join(scenarios, "exchange.out"))
        if not os.path.isfile(doc) or open(doc, "rb").read() != packed:
            failed = True
            print("the imported document is not in xkworkdb/doc")
        return 1 if failed or crash_recovered_at_login(program, root, scenarios) else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
