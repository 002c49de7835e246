"""The model builder refuses rows that do not fit their layout and builds those that do.

usage: check_builder.py MODELBUILD
"""
import os
import subprocess
import sys
import tempfile
import unittest

from dbfread import DBF

BUILDER = None

LAYOUT = "field CODE C 4\nfield NAME C 6\nfield QTY N 5 1\nfield DAY D\nfield NOTE M\n"


def build(sources):
    """Writes the sources into a fresh directory and runs the builder on it."""
    src = tempfile.mkdtemp()
    out = tempfile.mkdtemp()
    for name, text in sources.items():
        with open(os.path.join(src, name), "w", encoding="utf-8") as f:
            f.write(text)
    run = subprocess.run([BUILDER, src, out], capture_output=True, text=True)
    return run, out


class BuilderTest(unittest.TestCase):
    def test_good_rows_round_trip(self):
        rows = "rows\nA1\t测试\t12.5\t2009-12-31\t第一行\\n第二行\\t完\n\\#2\t\t-3\t\t\n"
        run, out = build({"Good.DBF.tbl": "# comment\n" + LAYOUT + rows,
                          "pick.dbf.tbl": LAYOUT + "rows NAME CODE\nab\tx\n"})
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.isfile(os.path.join(out, "Good.DBF")))
        t = list(DBF(os.path.join(out, "Good.DBF"), encoding="gbk"))
        self.assertEqual(t[0]["CODE"], "A1")
        self.assertEqual(t[0]["NAME"], "测试")
        self.assertAlmostEqual(t[0]["QTY"], 12.5)
        self.assertEqual(str(t[0]["DAY"]), "2009-12-31")
        self.assertEqual(t[0]["NOTE"], "第一行\n第二行\t完")
        self.assertEqual(t[1]["CODE"], "#2")
        self.assertEqual(t[1]["NAME"], "")
        self.assertAlmostEqual(t[1]["QTY"], -3)
        picked = list(DBF(os.path.join(out, "pick.dbf"), encoding="gbk"))
        self.assertEqual((picked[0]["NAME"], picked[0]["CODE"], picked[0]["QTY"]), ("ab", "x", None))

    def test_shadow_keeps_the_layout_with_its_memo_columns(self):
        run, out = build({"T.dbf.tbl": LAYOUT, "temp_T.dbf.tbl": "shadow T.DBF\n"})
        self.assertEqual(run.returncode, 0, run.stderr)
        fields = [(f.name, f.type, f.length) for f in DBF(os.path.join(out, "temp_T.dbf")).fields]
        self.assertEqual(fields[-1][:2], ("NOTE", "M"))
        self.assertEqual([f[0] for f in fields], ["CODE", "NAME", "QTY", "DAY", "NOTE"])

    def test_bad_rows_fail_naming_file_and_line(self):
        cases = [
            ("text longer than its column", "rows\nABCDE\t\t\t\t\n", "Bad.dbf.tbl:8"),
            ("four Chinese characters in 6 bytes", "rows\nA\t一二三四\t\t\t\n", "Bad.dbf.tbl:8"),
            ("too many decimals", "rows\nA\t\t1.25\t\t\n", "QTY"),
            ("number too wide", "rows\nA\t\t12345\t\t\n", "QTY"),
            ("no number", "rows\nA\t\tabc\t\t\n", "QTY"),
            ("no date", "rows\nA\t\t\t2009-13-01\t\n", "Bad.dbf.tbl:8"),
            ("missing value", "rows\nA\t\t\t\n", "expected 5"),
            ("character outside GBK", "rows\nA\t\U0001F600\t\t\t\n", "936"),
            ("bad escape", "rows\nA\t\\q\t\t\t\n", "escape"),
            ("unknown column in rows", "rows CODE WHAT\n", "WHAT"),
        ]
        for what, rows, expect in cases:
            with self.subTest(what):
                run, out = build({"Bad.dbf.tbl": "# one\n" + LAYOUT + rows,
                                  "Fine.dbf.tbl": LAYOUT})
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(expect, run.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "Bad.dbf")))

    def test_bad_layouts_fail(self):
        cases = [
            ("field name too long", "field ABCDEFGHIJK C 3\n"),
            ("duplicate field", "field A C 3\nfield a C 4\n"),
            ("text too wide", "field A C 300\n"),
            ("numeric without width", "field A N\n"),
            ("unknown type", "field A X 3\n"),
            ("unknown keyword", "column A C 3\n"),
            ("shadow of nothing", "shadow Nowhere.dbf\n"),
        ]
        for what, text in cases:
            with self.subTest(what):
                run, _ = build({"Bad.dbf.tbl": text})
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("Bad.dbf.tbl", run.stderr)
        run, _ = build({"X.dbf.tbl": "field A C 1\n", "x.DBF.tbl": "field A C 1\n"})
        self.assertNotEqual(run.returncode, 0, "two sources for one table file")


if __name__ == "__main__":
    BUILDER = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=1)
