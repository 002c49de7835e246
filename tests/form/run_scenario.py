#!/usr/bin/python3
"""Runs one scenario of the application form through `pelrun --scenario` on a fresh
installation and checks what it left behind.

The installation is laid out in a temporary directory (binfile with the program, modeldb with
the built model, the empty working directories and the settings file). The transcript must
equal the expected one line for line; the check file lists table files of the installation
with the rows they must hold, read with dbfread:

    table xkworkdb/PREFIX_XM_SH_XSJL_XSHY.dbf xh,hymc,zrs
    1<TAB>年会<TAB>120

Rows are compared in stored order (deleted rows are not read); numbers are written plainly
("12", "12.5"), an empty column as nothing. Documents are listed as `file PATH [TEXT]` (the
file exists and its text holds TEXT) or `nofile PATH` (no such file). A scenario expected to fail says so in a comment
line "# exit status N"; a comment line "# setting KEY=VALUE" changes that line of the
installation's settings file; "# copy FILE PATH" puts FILE of the scenario's folder into the
installation as PATH before the run (workbooks to import).
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import zipfile

import dbfread

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import scenariorun  # noqa: E402


def text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return ("%.6f" % value).rstrip("0").rstrip(".") if value != int(value) else str(int(value))
    return str(value).rstrip()


def find_file(root, path):
    """The file at path, its name compared without regard to case; None when there is none."""
    folder, name = os.path.split(os.path.join(root, path))
    for candidate in os.listdir(folder):
        if candidate.lower() == name.lower():
            return os.path.join(folder, candidate)
    return None


def document_text(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("word/document.xml").decode("utf-8")
    return re.sub(r"<[^>]+>", "", xml)


def check_tables(root, checkfile):
    failures = []
    expected = {}
    order = []
    current = None
    with open(checkfile, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("file ") or line.startswith("nofile "):
                words = line.split(" ", 2)
                found = find_file(root, words[1])
                if words[0] == "nofile":
                    if found:
                        failures.append("file should be gone: " + words[1])
                elif not found:
                    failures.append("missing file " + words[1])
                elif len(words) == 3 and words[2] not in document_text(found):
                    failures.append("%s does not hold %r" % (words[1], words[2]))
                continue
            if line.startswith("table "):
                _, path, fields = line.split(" ", 2)
                current = (path, tuple(fields.split(",")))
                expected[current] = []
                order.append(current)
            else:
                expected[current].append(line.split("\t"))
    for key in order:
        path, fields = key
        found = find_file(root, path)
        if not found:
            failures.append("missing table file " + path)
            continue
        table = dbfread.DBF(found, encoding="gbk", char_decode_errors="strict")
        rows = []
        for record in table:
            upper = {k.upper(): v for k, v in record.items()}
            rows.append([text(upper[f.upper()]) for f in fields])
        if rows != expected[key]:
            failures.append("%s %s:\n  expected %r\n  found    %r" %
                            (path, ",".join(fields), expected[key], rows))
    return failures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pelrun", required=True)
    p.add_argument("--modeldb", required=True)
    p.add_argument("--ini", required=True)
    p.add_argument("--scenario", required=True)
    p.add_argument("--expect", required=True)
    p.add_argument("--check")
    args = p.parse_args()
    status = 0
    settings = {}
    copies = []
    with open(args.scenario, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# copy "):
                copies.append(line[len("# copy "):].split())
            if line.startswith("# exit status "):
                status = int(line.split()[-1])
            if line.startswith("# setting "):
                key, value = line[len("# setting "):].strip().split("=", 1)
                settings[key] = value

    root = tempfile.mkdtemp(prefix="ravel_scenario_")
    try:
        program = scenariorun.lay_out(root, args.pelrun, args.modeldb, args.ini, settings)
        for source, target in copies:
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(args.scenario)), source),
                        os.path.join(root, target))
        run = scenariorun.run([program, "--scenario", os.path.abspath(args.scenario)], root)
        failed = scenariorun.run_failed(run, args.expect, status)
        if args.check:
            for failure in check_tables(root, args.check):
                failed = True
                print(failure)
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
