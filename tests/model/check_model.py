"""Reads the built model directory with dbfread and checks what the programs rely on.

usage: check_model.py MODELDB [TestCase ...]
"""
import os
import sys
import unittest

from dbfread import DBF

MODELDB = None

KEY = [("XMBH", "C", 20), ("XXDM", "C", 5), ("YJXKM", "C", 4), ("EJXKM", "C", 6), ("SQLBM", "C", 2)]

# The columns of every application table after the key: "NAME" alone is a number column,
# "NAME C<w>" text of w bytes, "NAME M" memo.
LAYOUTS = {
    "XM_SH_JBQK_XWD": "XH; XWSQD C20; XKZYMC C100; PZSJ C10; DTR1 C20; DTR2 C20; DTR3 C20; DTR4 C20",
    "XM_SH_JBQK_ZDXK": "XH; JB C10; MC C100; PZBM C100; PZSJ C10",
    "XM_SH_JBQK_ZDSYS": "XH; MC C100; PZBM C100; PZSJ C10",
    "XM_SH_XKJJ": "XKJJ M",
    "XM_SH_XSDW_NLJG": "ZYJSZW C6; JSZS1; JSZS2; JSZS3; JSZS4; JSZS5",
    "XM_SH_XSDW_XWJG": "BSXWS; SSXWS",
    "XM_SH_XSDW_XKFX": "FXNM; FXXH; XKFX C100",
    "XM_SH_XKFX_FXDTR": "FXNM; DTRNM; XMXH; SFDTR; XM C60; XB C2; CSNY C10; HBSNY C10; HSSNY C10;"
                        " ZYJSZW C30; ZJCW C120; PYBSBY; PYZXBS; PYSSBY; PYZXSS; GZDW C120; XLMS C200",
    "XM_SH_XKFXJJ": "FXNM; XKFXJJ M",
    "XM_SH_XKFX_DTRCG": "DTRNM; XH; CGMC M; CGMS M; SJ C10; ZWCX C20; CX; SFTXZZ C10; ZRS",
    "XM_SH_XKFX_DTRKYXM": "DTRNM; XH; XMMC M; XMLY C120; KSSJ C10; JSSJ C10; QQSJ C20; JF; BRCDRW C60",
    "XM_SH_XKFX_DTRXS": "DTRNM; SJ C4; ZSBSS; ZSSSS; HXWBSS; HXWSSS",
    "XM_SH_XKFX_DTRKC": "DTRNM; XH; SJ C20; KCMC C60; XS; SKDX C6",
    "XM_SH_XKFX_FBLW": "FXNM; XH; LWMC M; ZZ C60; FBSJ C10; FBMS C200; ZWCX C20; CX; SFTXZZ C10; ZRS",
    "XM_SH_XKFX_KYXM": "FXNM; XH; XMMC M; XMLY C120; KSSJ C10; JSSJ C10; QQSJ C20; CDR C60; JF;"
                       " ZWCX C20; CX; ZRS",
    "XM_SH_KXYJ_ZZZL": "XH; MC M; ZZ C60; SJ C10; MS C200; CX; ZRS",
    "XM_SH_KXYJ_HJQK": "HJJB C20; HJJBXH; TDJ; YDJ; EDJ; SDJ; QTJ",
    "XM_SH_KXYJ_HJQD": "XH; CGMC M; WCR C60; HJMC C100; HJDJ C120; ZSH C60; HJSJ C10; CX; ZRS",
    "XM_SH_RCPY_XSS": "LB C4; LBXH; ND1; ND2; ND3; ND4; ND5",
    "XM_SH_RCPY_JXCG": "XH; CGMC M; HJR C60; HJMC C100; HJDJ C120; ZSH C60; HJSJ C10; CX; ZRS",
    "XM_SH_RCPY_ZYKC": "XH; KCMC C100; XM C60; ZYJSZW C2; SZDW C60; XS; BZ C4",
    "XM_SH_RCPY_XSDBCG": "XH; XM C60; CGMC M; CGMS C200; SJ C10; ZWCX C20",
    "XM_SH_RCPY_BKSPY": "XH; BKZYMC C60; ZXBKSS; ND1; ND2; ND3; ND4; ND5",
    "XM_SH_RCPY_BKSZLJJ": "ZLJJ M",
    "XM_SH_XSJL_XSHY": "XH; HYMC C100; JBSJ C10; ZRS; GWRS",
    "XM_SH_XSJL_JXBG": "XH; XM C60; DXHYMC C100; SJ C10; NR M",
    "XM_SH_XSJL_JLXM": "XH; XMMC M; KSSJ C10; JSSJ C10; QZSJ C20; HZDX C100",
    "XM_SH_GZTJ_YQSB": "XH; SYSMC C100; SBMS M; RYPB; SBTS; SWYYSBS; SBZZ",
    "XM_SH_GZTJ_ZYSYS": "RYPB; SBTS; SWYYSBS; SBZZ",
    "XM_SH_GZTJ_TSZL": "GCZL; ZWCS; WWCS; ZWQK; WWQK; SJK; ZWDZTS; WWDZTS; ZWDZQK; WWDZQK",
    "XM_SH_GZTJ_DGTSQK": "XH; TSMC C100; TSCS; DGSJ C20",
    "XM_SH_GZTJ_DGDZQK": "XH; DGSJ C20; ZLMC C100",
    "xm_sh_dwxkhz": "JSS; BSS; KYJF; ZXKYJF; SBKYJLS; SBBXWS; SSSXWS; LHXX C; SQXXDM C; LHXXDM C",
    "XM_SH_SHYJ": "DWSHYJ M",
}

TABLE_FILES = (
    "XM_SH_GZTJ_DGDZQK.dbf XM_SH_GZTJ_DGTSQK.dbf XM_SH_GZTJ_TSZL.dbf XM_SH_GZTJ_YQSB.dbf "
    "XM_SH_GZTJ_ZYSYS.dbf XM_SH_JBQK_XWD.dbf XM_SH_JBQK_ZDSYS.dbf XM_SH_JBQK_ZDXK.dbf "
    "XM_SH_KXYJ_HJQD.dbf XM_SH_KXYJ_HJQK.dbf XM_SH_KXYJ_ZZZL.dbf XM_SH_RCPY_BKSPY.dbf "
    "XM_SH_RCPY_BKSZLJJ.dbf XM_SH_RCPY_JXCG.dbf XM_SH_RCPY_XSDBCG.dbf XM_SH_RCPY_XSS.dbf "
    "XM_SH_RCPY_ZYKC.dbf XM_SH_SHYJ.dbf XM_SH_XKFX_DTRCG.dbf XM_SH_XKFX_DTRKC.dbf "
    "XM_SH_XKFX_DTRKYXM.dbf XM_SH_XKFX_DTRXS.dbf XM_SH_XKFX_FBLW.dbf XM_SH_XKFX_FXDTR.dbf "
    "XM_SH_XKFX_KYXM.dbf XM_SH_XKFXJJ.dbf XM_SH_XKJJ.dbf XM_SH_XSDW_NLJG.dbf XM_SH_XSDW_XKFX.dbf "
    "XM_SH_XSDW_XWJG.dbf XM_SH_XSJL_JLXM.dbf XM_SH_XSJL_JXBG.dbf XM_SH_XSJL_XSHY.dbf "
    "XM_SH_XKFX_DTRKYXM.fpt XM_SH_KXYJ_HJQD.fpt XM_SH_KXYJ_ZZZL.fpt XM_SH_RCPY_BKSZLJJ.fpt "
    "XM_SH_RCPY_JXCG.fpt XM_SH_RCPY_XSDBCG.fpt XM_SH_SHYJ.fpt XM_SH_XKFX_DTRCG.fpt "
    "XM_SH_XKFX_FBLW.fpt XM_SH_XKFX_KYXM.fpt XM_SH_XKFXJJ.fpt XM_SH_XKJJ.fpt XM_SH_XSJL_JLXM.fpt "
    "XM_SH_XSJL_JXBG.fpt xm_sh_dwxkhz.dbf XM_SH_GZTJ_YQSB.fpt").split()

TEMP_FILES = (
    "temp_xsxx.dbf temp_sctszf.dbf temp_tcfxx.dbf temp_dwdr.dbf temp_dwhz.dbf temp_xkshdr.dbf "
    "temp_xkshdr1.dbf temp_xkhz.dbf temp_xxtj.dbf temp_checkxx.dbf temp_check.dbf "
    "temp_checkdt.dbf temp_cfccaction.dbf temp_xxdr.dbf temp_checkm.dbf temp_checky.dbf "
    "temp_importerr.dbf temp_lhxx.dbf temp_sh_yqsb.dbf temp_XM_SH_XKFX_KYXM.DBF "
    "temp_XM_SH_KXYJ_ZZZL.DBF temp_XM_SH_RCPY_JXCG.DBF temp_XM_SH_RCPY_XSDBCG.DBF "
    "temp_XM_SH_XKFX_DTRKYXM.DBF temp_XM_SH_XSJL_JXBG.DBF temp_XM_SH_XSJL_JLXM.DBF "
    "temp_xm_sh_xkfx_dtrcg.dbf temp_xm_sh_xkfx_fblw.dbf temp_xm_sh_GZTJ_YQSB.dbf").split()

CODE_FILES = (
    "DM_BZJCDM.DBF DM_XKML.DBF DM_ZSXKML.dbf XM_GG_BH.DBF XM_GG_CPFW.DBF xm_gg_jlsd.dbf "
    "xm_XK_TJSJ.dbf XM_GG_LB.DBF XX_DW.DBF xm_xk_check.dbf xm_gg_dwxg.DBF xm_gg_bbh.DBF "
    "xm_xk_ccpz.DBF").split()

OTHER_FILES = (
    "gg_kyjc_pzsj.dbf xm_sh_xt_shjls.dbf xm_sh_xt_zdys.dbf xm_sh_xt_zdyq.dbf xm_sh_xt_tsxk.dbf "
    "xm_sh_xt_zsdw.dbf xt_bbh.dbf xt_recent.dbf xt_dwxg.dbf temp_checkdw.dbf temp_checkdtdw.dbf "
    "myskin1.mskn myskin.mskn").split()

_files = None


def find(name):
    """Path of a model file, found without regard to case as the programs do."""
    global _files
    if _files is None:
        _files = {f.upper(): f for f in os.listdir(MODELDB)}
    real = _files.get(name.upper())
    return os.path.join(MODELDB, real) if real else None


def table(name):
    path = find(name if "." in name else name + ".dbf")
    if path is None:
        raise AssertionError("no table " + name)
    return DBF(path, encoding="gbk", char_decode_errors="strict", load=True)


def columns(name):
    return {f.name.upper(): f for f in table(name).fields}


def is_university(code):
    try:
        n = int(code)
    except ValueError:
        return False
    return 10001 <= n <= 19999 or n == 80000 or 89600 <= n <= 89699 or 90001 <= n <= 90999


class LayoutsTest(unittest.TestCase):
    def test_application_tables(self):
        for name, spec in LAYOUTS.items():
            with self.subTest(table=name):
                fields = table(name).fields
                got = [(f.name, f.type, f.length) for f in fields]
                self.assertEqual(got[:5], KEY, "key columns first, in the fixed order")
                rest = fields[5:]
                wanted = [c.split() for c in spec.split(";")]
                self.assertEqual([f.name for f in rest], [w[0] for w in wanted])
                for f, w in zip(rest, wanted):
                    kind = w[1] if len(w) > 1 else "N"
                    self.assertEqual(f.type, kind[0], f.name)
                    if kind[0] == "C" and len(kind) > 1:
                        self.assertEqual(f.length, int(kind[1:]), f.name)
                self.assertEqual(len(table(name)), 0, "templates are empty")

    def test_memo_files_go_with_memo_columns(self):
        for name in LAYOUTS:
            has_memo = any(f.type == "M" for f in table(name).fields)
            self.assertEqual(find(name + ".fpt") is not None, has_memo, name)

    def test_work_tables_hold_what_the_flows_write(self):
        cases = {
            "temp_check": {"XH": "N", "SFTG": "C", "CWLX": "C", "JCXM": "C", "YJXKM": "C",
                           "EJXKM": "C", "SQLBM": "C", "SQLB": "C"},
            "temp_checkdw": {"XKM": "C", "XKMC": "C", "SQLBM": "C", "XMBH": "C", "XXDM": "C",
                             "SFTG": "C", "XH": "N", "SJXM": "C", "JCXM": "C", "SQLB": "C"},
            "temp_importerr": {"XH": "N", "ERRMESSAGE": "C", "ROWNUM": "N"},
            "temp_xkshdr": {"STATE": "C", "XKLB": "C", "XKM": "C", "XKMC": "C", "BZ": "C",
                            "SQLBM": "C", "SQLB": "C", "LHXX": "C", "XXDM": "C", "XH": "N",
                            "ISSELECT": "L", "DWSH": "C", "LHXXDM": "C", "SQXXDM": "C"},
            "xt_recent": {"XMBH": "C", "XXDM": "C", "XKM": "C", "XKMC": "C", "YJXKM": "C",
                          "YJXKMC": "C", "EJXKM": "C", "EJXKMC": "C", "SQLB": "C", "SQLBM": "C",
                          "RQ": "T", "LHXX": "C"},
            "xt_bbh": {"PRGTYPE": "C", "VERSIONNUM": "N"},
            "xm_gg_bbh.DBF": {"XMBH": "C", "XXDM": "C", "BBH": "C", "XLH": "C"},
        }
        cases["temp_xkshdr1"] = cases["temp_xkshdr"]
        cases["xt_dwxg"] = cases["xt_recent"]
        for name, want in cases.items():
            with self.subTest(table=name):
                got = {n: f.type for n, f in columns(name).items()}
                for col, kind in want.items():
                    self.assertEqual(got.get(col), kind, col)
        self.assertGreaterEqual(columns("temp_importerr")["ERRMESSAGE"].length, 50)
        self.assertEqual(columns("temp_check")["JCXM"].length, 254)

    def test_months_and_version_rows(self):
        self.assertEqual([r["MONTHS"] for r in table("temp_checkm")],
                         ["%02d" % m for m in range(1, 13)])
        versions = {r["PRGTYPE"]: r["VERSIONNUM"] for r in table("xt_bbh")}
        self.assertIn("xk", versions)
        self.assertIn("dw", versions)
        self.assertTrue(any("据" in k for k in versions), "a data-template item")


class CatalogueTest(unittest.TestCase):
    def test_catalogue(self):
        rows = list(table("DM_XKML.DBF"))
        cats = {r["XKMLM"]: r["XKMLMC"] for r in rows}
        self.assertEqual(sorted(cats), ["%02d" % i for i in range(1, 13)])
        self.assertEqual(cats["01"], "哲学")
        self.assertEqual(cats["12"], "管理学")
        first = {}
        for r in rows:
            self.assertTrue(r["EJXKM"].startswith(r["YJXKM"]), r["EJXKM"])
            self.assertTrue(r["YJXKM"].startswith(r["XKMLM"]), r["YJXKM"])
            self.assertEqual(first.setdefault(r["YJXKM"], r["YJXKMC"]), r["YJXKMC"])
            self.assertTrue(r["EJXKMC"] and r["EJXKMC0"] and r["YJXKMC0"])
        self.assertEqual(len({r["EJXKM"] for r in rows}), len(rows), "second-level codes unique")
        self.assertEqual(first["0812"], "计算机科学与技术")
        second = {r["EJXKM"]: r["EJXKMC"] for r in rows}
        self.assertEqual(second["081201"], "计算机系统结构")
        self.assertEqual(second["030505"], "思想政治教育")
        self.assertGreaterEqual(len(first), 88)
        for cat in cats:
            self.assertTrue(any(k.startswith(cat) for k in first), cat)
        # military codes begin "11": the submission refuses them, so they must be there
        self.assertTrue(any(k.startswith("11") for k in first))

    def test_unit_defined_disciplines_hang_on_the_catalogue(self):
        first = {r["YJXKM"] for r in table("DM_XKML.DBF")}
        for r in table("DM_ZSXKML.dbf"):
            self.assertEqual(len(r["EJXKM"]), 6)
            self.assertIn(r["YJXKM"], first)
            self.assertTrue(r["EJXKM"].startswith(r["YJXKM"]))

    def test_code_classes(self):
        classes = {}
        for r in table("DM_BZJCDM.DBF"):
            classes.setdefault(r["DMLM"], []).append(r)
        for cls in ["DM_ZYJSZW", "DM_ZJLB", "DM_HJDJ", "DM_XMLY"]:
            with self.subTest(cls=cls):
                items = classes.get(cls, [])
                self.assertGreaterEqual(len(items), 4)
                order = [int(r["XSSX"]) for r in items]
                self.assertEqual(len(set(order)), len(order), "display order unique")
        titles = classes["DM_ZYJSZW"]
        self.assertTrue(all(len(r["DM"]) <= 2 for r in titles), "fits XM_SH_RCPY_ZYKC.zyjszw")
        self.assertEqual([r["DMMC"] for r in titles], ["正高", "副高", "中级", "初级", "无"])
        self.assertIn("无评定等级", [r["DMMC"] for r in classes["DM_HJDJ"]])


class UnitsTest(unittest.TestCase):
    def test_units(self):
        units = {r["XXDM"]: r["XXMC"] for r in table("XX_DW.DBF")}
        self.assertGreaterEqual(len(units), 150)
        self.assertEqual(units["10001"], "北京大学")
        self.assertEqual(units["10002"], "中国人民大学")
        self.assertEqual(units["10003"], "清华大学")
        for code, name in units.items():
            self.assertTrue(len(code) == 5 and code.isdigit(), code)
            self.assertTrue(name, code)
        kinds = {is_university(c) for c in units}
        self.assertEqual(kinds, {True, False}, "both higher-education and other units")
        for prefix in ["80000", "896", "90", "82", "84"]:
            self.assertTrue(any(c.startswith(prefix) for c in units), prefix)

    def test_projects(self):
        cats = {r["XMLBM"]: r["XMLB"] for r in table("XM_GG_LB.DBF")}
        self.assertEqual(sorted(cats), ["DQ", "SH", "XK"])
        projects = list(table("XM_GG_BH.DBF"))
        started = [p for p in projects if p["KGZT"] == "1"]
        self.assertTrue(any(p["KGZT"] == "0" for p in projects))
        self.assertTrue(any(p["XMBH"].startswith("SH") for p in started))
        self.assertTrue(any(p["XMBH"].startswith("DQ") for p in started))
        for p in projects:
            self.assertIn(p["XMLBM"], cats)
            self.assertLessEqual(len(p["XMBH"]), 20)

    def test_approval_times_and_self_reviewing_units(self):
        kinds = {r["LB"] for r in table("gg_kyjc_pzsj")}
        self.assertEqual(kinds, {"学位点", "国家重点学科"})
        for r in table("gg_kyjc_pzsj"):
            self.assertRegex(r["PZSJ"], r"^(19|20)\d\d(0[1-9]|1[0-2])$")
        units = {r["XXDM"] for r in table("XX_DW.DBF")}
        for r in table("xm_sh_xt_zsdw"):
            self.assertIn(r["ZSDWDM"], units)


class FileListsTest(unittest.TestCase):
    def test_lists(self):
        self.assertEqual(len(TABLE_FILES), 49)
        self.assertEqual(len(TEMP_FILES), 29)
        self.assertEqual(len(CODE_FILES), 13)
        for name in TABLE_FILES + TEMP_FILES + CODE_FILES + OTHER_FILES:
            with self.subTest(file=name):
                self.assertTrue(os.path.isfile(os.path.join(MODELDB, name)),
                                "missing (spelled as the programs list it)")
                if name.lower().endswith(".dbf"):
                    table(name)  # opens and decodes in another reader

    def test_skins_are_style_sheets(self):
        for name in ["myskin1.mskn", "myskin.mskn"]:
            with open(find(name), encoding="utf-8") as f:
                text = f.read()
            self.assertIn("{", text)
            self.assertEqual(text.count("{"), text.count("}"), name)


def gbk(text):
    return text.encode("gbk")


class RulesTest(unittest.TestCase):
    def setUp(self):
        self.zdys = list(table("xm_sh_xt_zdys"))
        self.shjls = list(table("xm_sh_xt_shjls"))

    def cols(self, name):
        return set(columns(name))

    def test_check_rules_name_existing_tables_and_columns(self):
        kinds = set()
        for r in self.zdys:
            t, ct = r["YWBM"], r["CHECKTYPE"]
            kinds.add(ct)
            cols = self.cols(t)
            fields = r["YWZDM"].split(";") if ct == 10 else [r["YWZDM"]]
            for f in fields:
                self.assertIn(f.upper(), cols, "%s.%s" % (t, f))
            if ct in (3, 5):
                self.assertTrue({"KSSJ", "JSSJ"} <= cols, t)
            if ct == 12:
                self.assertEqual(t, "XM_SH_XKFX_FXDTR")
            if ct in (9, 10):
                for f in fields:
                    self.assertIn(f.upper(), self.cols("xm_sh_xt_zdyq"), f)
            if ct == 11:
                float(r["MINZ"])
            if ct == 1:
                self.assertTrue(r["MINZ"][:4].isdigit() and r["MAXZ"][:4].isdigit(), r)
                self.assertLessEqual(r["MINZ"][:4], r["MAXZ"][:4])
            if r["LX"] == "MEMO":
                self.assertEqual(columns(t)[r["YWZDM"].upper()].type, "M", r["YWZDM"])
            self.assertTrue(r["SQLBMS"])
            for c in r["SQLBMS"].split(","):
                self.assertIn(c, {"10", "11", "20", "21"})
        self.assertTrue({1, 2, 3, 5, 9, 10, 11, 12, 20} <= kinds, "every check type used")
        self.assertTrue(any(r["ISNULL"] == 0 and "CHAR" in r["LX"].upper() for r in self.zdys))

    def test_display_names(self):
        names = {}
        for r in self.zdys:
            for c in ["10", "11", "20", "21"]:
                names.setdefault((r["YWBM"], c), set()).add(r["XSBM" + c])
        for (t, c), got in names.items():
            self.assertEqual(len(got), 1, "one display name per table and category: %s" % t)
            name = got.pop()
            self.assertTrue(name, t)
            if t.startswith("XM_SH_XKFX"):
                # byte 6 stands for the direction number; bytes 1-5 must be whole characters
                raw = gbk(name)
                self.assertTrue(chr(raw[5]).isdigit(), name)
                raw[:5].decode("gbk")
        # the caption the form shows for a table
        self.assertEqual(len({r["ZWBM"] for r in self.zdys if r["YWBM"] == "XM_SH_JBQK_XWD"}), 1)

    def test_duplicate_check_of_memo_tables_has_shadow_tables(self):
        dup = {r["YWBM"] for r in self.zdys if r["CHECKTYPE"] == 20}
        memo = {r["YWBM"] for r in self.zdys if r["LX"] == "MEMO"}
        self.assertTrue(dup - memo, "tables without memo columns are checked too")
        for t in dup & memo:
            with self.subTest(table=t):
                shadow = columns("TEMP_" + t)
                self.assertEqual(list(shadow), [f.upper() for f in columns(t)])
                # memo columns stay memos so that repeated rows are compared on their whole text
                self.assertEqual({k: v.type for k, v in shadow.items()},
                                 {k.upper(): v.type for k, v in columns(t).items()})

    def test_record_count_rules(self):
        for r in self.shjls:
            t = r["YWBM"]
            self.assertEqual(t, t.upper())
            cols = self.cols(t)
            for col in ["JLLBZD", "JLLBXHZD", "JLXHZD"]:
                if r[col]:
                    self.assertIn(r[col].upper(), cols, "%s.%s" % (t, r[col]))
            self.assertLessEqual(r["ZXJLS"], r["ZDJLS"], t)
            if r["JLXZFS"] == 2:
                self.assertIn(r["JLLBXH"], {"FXNM", "DTRNM"})
                self.assertIn(r["JLLBXH"], cols)
                self.assertEqual(r["JLLB"], {"FXNM": "XM_SH_XSDW_XKFX",
                                             "DTRNM": "XM_SH_XKFX_FXDTR"}[r["JLLBXH"]])
                if r["JLLBXH"] == "FXNM":
                    self.assertTrue(chr(gbk(r["ZWBM"])[5]).isdigit(), r["ZWBM"])
            else:
                self.assertEqual(r["JLXZFS"], 1)
                # a whole-table rule with a minimum seeds that many rows on creation, so only
                # seeded and single-row tables may have one (directions are never seeded)
                if r["ZXJLS"] and t != "XM_SH_XSDW_XKFX":
                    self.assertTrue(r["JLLBZD"] or r["ZDJLS"] == 1, t)

    def test_seeded_rows_and_limits(self):
        def seeds(t, c):
            rs = [r for r in self.shjls if r["YWBM"] == t and r["SQLBM"] == c
                  and r["JLXZFS"] == 1 and r["ZXJLS"] > 0]
            return [r["JLLB"] for r in sorted(rs, key=lambda r: r["JLLBXH"])]

        self.assertIn("教授", seeds("XM_SH_XSDW_NLJG", "10"))
        self.assertEqual(seeds("XM_SH_KXYJ_HJQK", "20"),
                         ["国家级", "省部级", "高校人文社科奖", "其他科研奖"])
        hjqk = [r for r in self.shjls if r["YWBM"] == "XM_SH_KXYJ_HJQK" and r["SQLBM"] == "10"]
        self.assertEqual({r["JLLB"]: r["JLLBXH"] for r in hjqk}["其他科研奖"], "4")
        self.assertEqual(seeds("XM_SH_RCPY_XSS", "10"), ["SSZS", "SSSY", "BSZS", "BSSY"])
        self.assertEqual(seeds("xm_sh_dwxkhz".upper(), "21"), [""])

        def limits(t, c):
            rs = [r for r in self.shjls if r["YWBM"] == t and r["SQLBM"] == c]
            return sum(r["ZXJLS"] for r in rs), sum(r["ZDJLS"] for r in rs)

        # the direction notes of the form: 4-6, 3-4, 4-6, 2-4
        for c, want in {"10": (4, 6), "11": (3, 4), "20": (4, 6), "21": (2, 4)}.items():
            self.assertEqual(limits("XM_SH_XSDW_XKFX", c), want, c)
        for c in ["10", "11", "20", "21"]:
            self.assertEqual(limits("XM_SH_XKFX_DTRXS", c), (5, 5))
            self.assertGreater(limits("XM_SH_GZTJ_YQSB", c)[1], 0)
        sheet = [("XM_SH_JBQK_XWD", "博士点"), ("XM_SH_JBQK_ZDXK", "国家级"),
                 ("XM_SH_JBQK_ZDXK", "省部级"), ("XM_SH_XKFX_FBLW", "XM_SH_XSDW_XKFX"),
                 ("XM_SH_XKFX_KYXM", "XM_SH_XSDW_XKFX"), ("XM_SH_XKFX_DTRCG", "XM_SH_XKFX_FXDTR"),
                 ("XM_SH_XKFX_FXDTR", "XM_SH_XSDW_XKFX")]
        for t, jllb in sheet:
            self.assertTrue(any(r["YWBM"] == t and r["JLLB"] == jllb for r in self.shjls),
                            (t, jllb))

    def test_category_exceptions_are_unambiguous(self):
        # a first-level lookup reads every row of its code, second-level rows included
        by_first = {}
        for r in table("xm_sh_xt_tsxk"):
            if r["YJXKM"]:
                by_first.setdefault(r["YJXKM"], set()).add(r["XKMLM"])
        for code, cats in by_first.items():
            self.assertEqual(len(cats), 1, code)

    def test_minimum_requirements_cover_every_category(self):
        cats = {r["XKMLM"] for r in table("DM_XKML.DBF")} | {r["XKMLM"] for r in table("xm_sh_xt_tsxk")}
        have = {(r["XKMLM"], r["SQLBM"]) for r in table("xm_sh_xt_zdyq")}
        for cat in cats:
            for c in ["10", "11", "20", "21"]:
                self.assertIn((cat, c), have)


if __name__ == "__main__":
    MODELDB = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
