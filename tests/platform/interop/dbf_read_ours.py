"""Tables written by this system must read the same in Debian's python3-dbf and dbfread.

usage: dbf_read_ours.py DBF_INTEROP_TOOL
"""
import datetime
import decimal
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

LONG_MEMO = "学位授权审核" * 500
D = datetime.date
DT = datetime.datetime
# name, notes, amount, cnt, day, ok, qty, stamp, rate, money; None where a reader sees blank.
EXPECTED = [
    ("学科名称：计算机科学", "多行备注\r\n第二行", 12345.67, 42, D(2009, 12, 31), True, -7,
     DT(2009, 12, 31, 23, 59, 58), 2.5, decimal.Decimal("12.3456")),
    ("abc", "", -0.5, -99999, None, False, 0, None, -1.25, decimal.Decimal("-3.5")),
    ("deleted row", "gone", 1.0, 1, D(2005, 1, 1), False, 1, DT(2005, 1, 1), 0.0,
     decimal.Decimal(0)),
    ("长备注", LONG_MEMO, 0.01, 0, D(2008, 2, 29), True, 2147483647, DT(2008, 2, 29, 12), 1e10,
     decimal.Decimal("123456.7891")),
]
DELETED = {2}
FIELDS = ["NAME", "NOTES", "AMOUNT", "CNT", "DAY", "OK", "QTY", "STAMP", "RATE", "MONEY"]

failures = []


def same(got, want):
    if isinstance(want, str) or want is None:
        got = (got or "").rstrip() if isinstance(got, str) or got is None else got
        want = want or ""
    if isinstance(want, float):
        return isinstance(got, (int, float)) and abs(got - want) < 1e-9 * max(1, abs(want))
    if isinstance(want, decimal.Decimal):
        return decimal.Decimal(got) == want
    if isinstance(want, (datetime.date, datetime.datetime)):
        return got is not None and got == want
    return got == want


def check(reader, rowno, values):
    for name, got, want in zip(FIELDS, values, EXPECTED[rowno]):
        if not same(got, want):
            failures.append(f"{reader} row {rowno} {name}: got {got!r:.80}, want {want!r:.80}")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tool, "write", tmp], check=True)
        path = os.path.join(tmp, "OURS.DBF")

        with open(path, "rb") as f:
            head = f.read(32)
        if head[0] != 0x30 or head[29] != 0x7A:
            failures.append(f"header: version {head[0]:#x} code page {head[29]:#x}")

        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        try:
            if [f.upper() for f in table.field_names] != FIELDS:
                failures.append(f"dbf: fields {table.field_names}")
            if len(table) != len(EXPECTED):
                failures.append(f"dbf: {len(table)} records")
            for i, rec in enumerate(table):
                if dbf.is_deleted(rec) != (i in DELETED):
                    failures.append(f"dbf: row {i} deleted flag")
                check("dbf", i, list(rec))
        finally:
            table.close()

        table = dbfread.DBF(path, load=True)
        if table.encoding != "cp936":
            failures.append(f"dbfread: encoding {table.encoding}")
        live = [i for i in range(len(EXPECTED)) if i not in DELETED]
        if len(table.records) != len(live) or len(table.deleted) != len(DELETED):
            failures.append("dbfread: record counts")
        for i, rec in zip(live, table.records):
            check("dbfread", i, list(rec.values()))
        for i, rec in zip(sorted(DELETED), table.deleted):
            check("dbfread deleted", i, list(rec.values()))

    for f in failures:
        print(f)
    print("FAILED" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
