"""Tables written by Debian's python3-dbf must read correctly here.

usage: dbf_read_theirs.py DBF_INTEROP_TOOL
"""
import datetime
import decimal
import json
import os
import subprocess
import sys
import tempfile

import dbf

failures = []


def dump(tool, path):
    out = subprocess.run([tool, "dump", path], check=True, capture_output=True).stdout
    return json.loads(out.decode("utf-8"))


def same(got, want):
    if isinstance(want, float):
        return isinstance(got, (int, float)) and abs(got - want) < 1e-9 * max(1, abs(want))
    return got == want


def compare(label, table, rows, deleted=()):
    if len(table["records"]) != len(rows):
        failures.append(f"{label}: {len(table['records'])} records, want {len(rows)}")
        return
    for i, (rec, want) in enumerate(zip(table["records"], rows)):
        if rec["deleted"] != (i in deleted):
            failures.append(f"{label} row {i}: deleted flag")
        visible = [v for v, f in zip(rec["values"], table["fields"]) if not f[4]]
        for k, (g, w) in enumerate(zip(visible, want)):
            if not same(g, w):
                failures.append(f"{label} row {i} col {k}: got {g!r:.80}, want {w!r:.80}")


def write(path, spec, dbf_type, rows, deleted=(), codepage="cp936"):
    table = dbf.Table(path, spec, dbf_type=dbf_type, codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    for i in deleted:
        dbf.delete(table[i])
    table.close()


def main():
    tool = sys.argv[1]
    long_memo = "研究生招生人数" * 300
    base_rows = [
        ("学科名称", "备注：第一行\r\n第二行", 123.45, datetime.date(2009, 12, 31), True),
        ("abc", long_memo, -999.99, datetime.date(2005, 1, 1), False),
        ("deleted", "x", 0.0, None, None),
        ("", "", None, None, None),
    ]
    # What this system reads: blanks read as zero or empty, never as null.
    base_want = [
        ["学科名称", "备注：第一行\r\n第二行", 123.45, "2009-12-31", 1],
        ["abc", long_memo, -999.99, "2005-01-01", 0],
        ["deleted", "x", 0.0, "", 0],
        ["", "", 0.0, "", 0],
    ]
    spec = "name C(20); memo M; n N(8,2); d D; l L"
    with tempfile.TemporaryDirectory() as tmp:
        # Visual FoxPro, as the brief of the data model asks for, and FoxPro 2 (ASCII memo
        # pointers of width 10).
        for dbf_type in ("vfp", "fp"):
            path = os.path.join(tmp, f"their_{dbf_type}.dbf")
            write(path, spec, dbf_type, base_rows, deleted=(2,))
            table = dump(tool, path.upper().replace(tmp.upper(), tmp))
            want_version = 0x30 if dbf_type == "vfp" else 0xF5
            if table["version"] != want_version:
                failures.append(f"{dbf_type}: version {table['version']:#x}")
            names = [f[0] for f in table["fields"]]
            if names != ["NAME", "MEMO", "N", "D", "L"]:
                failures.append(f"{dbf_type}: fields {names}")
            compare(dbf_type, table, base_want, deleted=(2,))

        # Visual FoxPro types beyond those, with a nullable column (hidden _NullFlags).
        path = os.path.join(tmp, "types.dbf")
        write(path, "c C(10) null; i I; t T; b B; y Y; f F(10,3)", "vfp",
              [("中", -42, datetime.datetime(2024, 2, 29, 13, 45, 10), 2.5, decimal.Decimal("12.3456"), -1.125),
               (None, 0, None, 0.0, 0, 0.0)])
        table = dump(tool, path)
        if not any(f[4] and f[1] == "0" for f in table["fields"]):
            failures.append(f"types: no hidden null-flag column in {table['fields']}")
        compare("types", table,
                [["中", -42, "2024-02-29 13:45:10", 2.5, 12.3456, -1.125],
                 ["", 0, "", 0.0, 0.0, 0.0]])

        # dBase III without memo.
        path = os.path.join(tmp, "db3.dbf")
        write(path, "name C(10); n N(5,0); d D; l L", "db3",
              [("plain", 12345, datetime.date(1999, 1, 2), True)], codepage="cp437")
        table = dump(tool, path)
        if table["version"] != 0x03:
            failures.append(f"db3: version {table['version']:#x}")
        compare("db3", table, [["plain", 12345, "1999-01-02", 1]])

    for f in failures:
        print(f)
    print("FAILED" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
