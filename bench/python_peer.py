"""The peer of the benchmark: python3-dbf doing the work of the benchmark's statements."""
import sys

import dbf


def main():
    path, what = sys.argv[1], sys.argv[2]
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        if what == "scan":
            for rec in table:
                if rec.xxdm.rstrip() == "10284" and rec.jf > 500:
                    print(rec.xh, rec.mc.rstrip(), rec.jf, sep="\t")
        else:
            groups = {}
            for rec in table:
                key = rec.xxdm.rstrip()
                g = groups.setdefault(key, [0, 0.0, ""])
                g[0] += 1
                g[1] += rec.jf
                mc = rec.mc.rstrip()
                if mc.encode("gbk") > g[2].encode("gbk"):
                    g[2] = mc
            for key in sorted(groups):
                print(key, *groups[key], sep="\t")
    finally:
        table.close()


if __name__ == "__main__":
    main()
