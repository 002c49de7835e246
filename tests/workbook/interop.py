#!/usr/bin/python3
"""Workbooks across other programs: the import templates open in openpyxl and in LibreOffice
Calc (converted to CSV, their first line is the header), and a workbook written by openpyxl
reads the same once LibreOffice Calc has saved it again.

    interop.py PELXLS MODELDB

Exit 77 (skipped) when LibreOffice or openpyxl is not installed.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    print("python3-openpyxl is not installed")
    sys.exit(77)

PELXLS, MODELDB = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def pelxls(*args):
    return subprocess.run([PELXLS, *args], check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")


def soffice(work, fmt, outdir, files):
    """Converts the files with LibreOffice in one run."""
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--convert-to", fmt, "--outdir", outdir, *files], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=work), timeout=400)


def main():
    if not shutil.which("soffice"):
        print("LibreOffice is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="workbook_interop_")
    try:
        templates = os.path.join(work, "templates")
        os.makedirs(templates)
        files = pelxls("template", "--model", MODELDB, "--sqlbm", "10", "--all", templates).split()
        if len(files) != 13:
            failures.append("13 templates expected, got %d" % len(files))
        headers = {}
        for f in files:
            # our reader's header row, then openpyxl's view of the same file
            ours = pelxls("dump", f).splitlines()[0].split("\t")[1:]
            headers[os.path.splitext(os.path.basename(f))[0]] = [h.replace("\\n", "\n") for h in ours]
            ws = openpyxl.load_workbook(f).worksheets[0]
            theirs = [c.value for c in ws[1]]
            if theirs != headers[os.path.splitext(os.path.basename(f))[0]]:
                failures.append("%s: openpyxl reads the header %r" % (f, theirs))
            if ws.title + "模版.xlsx" != os.path.basename(f):
                failures.append("%s: sheet %r" % (f, ws.title))
            formats = {ws.column_dimensions[c].number_format for c in ws.column_dimensions}
            if formats != {"@"}:
                failures.append("%s: columns formatted %r" % (f, formats))
            if "科研获奖清单" in f:
                lists = {str(v.sqref): v.formula1 for v in ws.data_validations.dataValidation}
                if lists.get("E2:E1048576") != '"特等,一等,二等,三等,四等,无评定等级"':
                    failures.append("%s: drop-downs %r" % (f, lists))
        csvdir = os.path.join(work, "csv")
        soffice(work, "csv:Text - txt - csv (StarCalc):44,34,76", csvdir, files)
        for name, header in headers.items():
            with open(os.path.join(csvdir, name + ".csv"), encoding="utf-8", newline="") as f:
                first = next(csv.reader(f))
            if first != header:
                failures.append("LibreOffice reads %s's header %r" % (name, first))

        books = os.path.join(work, "books")
        os.makedirs(books)
        subprocess.run([sys.executable, os.path.join(HERE, "make_books.py"), books], check=True)
        plain = os.path.join(books, "plain.xlsx")
        resaved = os.path.join(work, "resaved")
        soffice(work, "xlsx", resaved, [plain])
        again = os.path.join(resaved, "plain.xlsx")
        if pelxls("sheets", plain) != pelxls("sheets", again):
            failures.append("sheets differ: %r %r" % (pelxls("sheets", plain), pelxls("sheets", again)))
        for sheet in pelxls("sheets", plain).splitlines():
            a = pelxls("dump", plain, "--types", "--sheet", sheet)
            b = pelxls("dump", again, "--types", "--sheet", sheet)
            if a != b:
                failures.append("sheet %s reads differently after LibreOffice:\n%s\n%s" % (sheet, a, b))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
