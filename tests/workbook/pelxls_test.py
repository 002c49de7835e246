#!/usr/bin/python3
"""pelxls from the command line: templates, the check that changes nothing, the import that
makes a missing table set and appends in one step, and the refusals that change nothing.

    pelxls_test.py PELXLS DBFSQL MODELDB
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PELXLS, DBFSQL, MODELDB = sys.argv[1:4]
KEY = ["--xmbh", "SH2009", "--xxdm", "10001", "--yjxkm", "0812", "--ejxkm", "000000", "--sqlbm", "10"]
HEADER = "序号,成果名称,完成人（*）,奖励名称,获奖等级,证书号,获奖时间,署名次序,参与人数\n"
TABLE = "SH2009_10001_0812_10_XM_SH_KXYJ_HJQD"


def run(*args):
    p = subprocess.run([PELXLS, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


class Pelxls(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelxls_")
        self.work = os.path.join(self.dir, "work")
        os.makedirs(self.work)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def csv(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def list(self, command, path, *extra):
        return run(command, "--model", MODELDB, "--work", self.work, *KEY, "--grid", "CGVKXYJ_HJQD", *extra, path)

    def rows(self):
        out = subprocess.run([DBFSQL, self.work, "select xh,cgmc,hjdj,hjsj from " + TABLE + " order by xh"],
                             check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
        return out.splitlines()[1:]

    def test_template_of_one_list(self):
        out = os.path.join(self.dir, "t.xlsx")
        code, stdout, _ = run("template", "--model", MODELDB, "--sqlbm", "10", "--grid", "CGVKXYJ_HJQD", out)
        self.assertEqual((code, stdout), (0, out + "\n"))
        code, stdout, _ = run("dump", out)
        self.assertEqual(stdout, "1\t" + HEADER.strip().replace(",", "\t") + "\n")
        code, _, stderr = run("template", "--model", MODELDB, "--sqlbm", "21", "--grid", "CGVRCPY_XSDBCG", out)
        self.assertEqual(code, 2, stderr)

    def test_check_changes_nothing_import_appends(self):
        book = self.csv("awards.csv", HEADER + ",甲,张三,奖,一等,Z1,200601\n,乙,李四,奖,甲等,Z2,200602\n")
        code, stdout, stderr = self.list("check", book)
        self.assertEqual(code, 1, stderr)
        self.assertEqual(stdout, "XH\tSHEET\tROW\tCOLUMN\tCAPTION\tVALUE\tREASON\n"
                                 "1\tawards\t3\tE\t获奖等级\t甲等\t[获奖等级]不是规定填写的内容\n")
        self.assertEqual(stderr, "rows 2 ok 1 problems 1\n")
        self.assertEqual(os.listdir(self.work), [], "the check changes nothing")

        code, stdout, stderr = self.list("import", book)
        self.assertEqual(code, 1, stderr)
        self.assertEqual(self.rows(), ["1\t甲\t一等\t200601", "2\t乙\t\t200602"])
        errors = subprocess.run([DBFSQL, self.work, "select xh,rownum,colname,reason from temp_importerr"],
                                check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
        self.assertEqual(errors.splitlines()[1:], ["1\t3\tE\t[获奖等级]不是规定填写的内容"])

        # refused whole: nothing printed, nothing changed
        wrong = self.csv("wrong.csv", HEADER.replace("获奖等级", "等级") + ",丙,王五,奖,一等,Z3,200603\n")
        code, stdout, stderr = self.list("import", wrong)
        self.assertEqual((code, stdout), (2, ""))
        self.assertEqual(stderr, "导入的文件模版不正确，请重新下载新的模版！\\r第5列（E）应为“获奖等级”，实为“等级”\n")
        many = self.csv("many.csv", HEADER + "".join(",行%d,甲,奖,一等,Z,200601\n" % i for i in range(19)))
        code, stdout, stderr = self.list("import", many)
        self.assertEqual((code, stdout), (2, ""))
        self.assertEqual(stderr, "导入的条目数（19）超过本表还可添加的条目数（18），未导入任何条目。\n")
        self.assertEqual(len(self.rows()), 2)

        good = self.csv("good.csv", HEADER + ",丁,赵六,奖,二等,Z4,200604\n")
        self.assertEqual(self.list("import", good)[0], 0)
        self.assertEqual(self.rows()[-1], "3\t丁\t二等\t200604")

    def test_refusals_of_the_command(self):
        book = self.csv("b.csv", HEADER)
        code, stdout, stderr = run("check", "--model", MODELDB, "--work", self.work, *KEY, "--grid", "cgvXKFX_KYXM", book)
        self.assertEqual((code, stdout), (2, ""))
        self.assertIn("--fxnm", stderr)
        code, stdout, stderr = self.list("import", book, "--unit")
        self.assertEqual((code, stdout), (2, ""))
        self.assertIn("unit's tables are missing", stderr)
        code, stdout, stderr = self.list("check", os.path.join(self.dir, "b.txt"))
        self.assertEqual((code, stdout, stderr), (2, "", "请选择合法的excel文件\n"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
