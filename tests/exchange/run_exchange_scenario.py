#!/usr/bin/python3
"""The form's package buttons end to end: `pelrun --scenario` fills and saves an application
(fill.scn), `pelpkg` packs it with a narrative document as a discipline package (and a copy
under another category's name), then exchange.scn changes the application, imports the
package through 导入学科文件 and presses 导出学科文件. Its transcript must equal exchange.out,
and the imported document must be back in xkworkdb/doc.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

DIRS = ["binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb", "zxworkdb",
        "downloaddb", "dwdown", "unzipfile", "zipfile", "backup", "sys", "pic", "export"]
PREFIX = "SH2009_10001_0812_10_"
PACKAGE = PREFIX + "261215_1000"
DOC = PREFIX + "XKJJ.DOCX"


def run(cmd, root):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run(cmd, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=240)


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
        for d in DIRS:
            os.makedirs(os.path.join(root, d), exist_ok=True)
        program = os.path.join(root, "binfile", "pelrun")
        shutil.copy2(args.pelrun, program)
        for entry in os.listdir(args.modeldb):
            source = os.path.join(args.modeldb, entry)
            if os.path.isfile(source):
                shutil.copy2(source, os.path.join(root, "modeldb", entry))
        shutil.copy2(args.ini, os.path.join(root, "ravelmark.ini"))

        fill = run([program, "--scenario", os.path.join(scenarios, "fill.scn")], root)
        if fill.returncode != 0:
            print("fill.scn failed:\n" + fill.stdout.decode() + fill.stderr.decode("utf-8", "replace"))
            return 1
        doc = os.path.join(root, "xkworkdb", "doc", DOC)
        with open(doc, "wb") as f:
            f.write(b"the packed introduction")
        pack = run([args.pelpkg, "pack", "export/", "xkworkdb/", PREFIX, PACKAGE, "--docs", DOC,
                    "--install", root], root)
        if pack.returncode != 0:
            print("pelpkg pack failed: " + pack.stderr.decode("utf-8", "replace"))
            return 1
        shutil.copy2(os.path.join(root, "export", PACKAGE + ".zip"),
                     os.path.join(root, "export", PACKAGE.replace("_10_", "_20_") + ".zip"))
        os.remove(doc)

        exchange = run([program, "--scenario", os.path.join(scenarios, "exchange.scn")], root)
        transcript = exchange.stdout.decode("utf-8").splitlines()
        with open(os.path.join(scenarios, "exchange.out"), encoding="utf-8") as f:
            expected = f.read().splitlines()
        failed = False
        if transcript != expected:
            failed = True
            print("transcript differs:")
            sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
                expected, transcript, "expected", "pelrun", lineterm=""))
        if exchange.returncode != 0:
            failed = True
            print("pelrun exited with %d" % exchange.returncode)
            print(exchange.stderr.decode("utf-8", "replace"))
        if not os.path.isfile(doc) or open(doc, "rb").read() != b"the packed introduction":
            failed = True
            print("the imported document is not in xkworkdb/doc")
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
