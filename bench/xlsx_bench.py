#!/usr/bin/python3
"""The workbook reader against openpyxl, whole processes, on one file: `pelxls dump` of a
10,000-row, 9-column workbook written by openpyxl (CJK texts, numbers, dates) against python3-
openpyxl's load_workbook(read_only=True) reading every value. Rounds alternate the two; best
of ROUNDS for time; peak memory is each process's maximum resident set.

    xlsx_bench.py PELXLS [ROUNDS]

The measuring process stays small (the workbook is written by a child), since a child's peak
resident set starts from what its parent held when it was started.
"""
import os
import subprocess
import sys
import tempfile
import time

PEER = ("import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "n = 0\n"
        "for row in wb.active.iter_rows(values_only=True):\n"
        "    for v in row:\n"
        "        n += v is not None\n"
        "print(n)\n")


def make(path):
    import datetime
    import random

    import openpyxl
    rnd = random.Random(7)
    words = "北京大学清华大学人工智能数据科学计算机网络安全图像处理并行计算国家自然科学基金重点项目"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["序号", "成果名称", "完成人", "奖励名称", "获奖等级", "证书号", "获奖时间", "经费", "参与人数"])
    for i in range(1, 10001):
        name = "".join(rnd.choice(words) for _ in range(rnd.randint(6, 20)))
        ws.append([i, name, "".join(rnd.choice(words) for _ in range(3)), "省科学技术奖", rnd.choice(["一等", "二等"]),
                   "Z-%06d" % i, datetime.date(2005, 1, 1) + datetime.timedelta(days=rnd.randint(0, 1800)),
                   round(rnd.uniform(0, 500), 2), rnd.randint(1, 12)])
    wb.save(path)


def measure(cmd):
    """Wall seconds, processor seconds and peak resident KiB of one whole process."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    if sys.argv[1] == "--make":
        make(sys.argv[2])
        return
    pelxls = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as d:
        book = os.path.join(d, "bench.xlsx")
        subprocess.run([sys.executable, __file__, "--make", book], check=True)
        ours_cmd = [pelxls, "dump", book]
        peer_cmd = [sys.executable, "-c", PEER, book]
        ours, peer = [], []
        for _ in range(rounds):
            ours.append(measure(ours_cmd))
            peer.append(measure(peer_cmd))
        best = lambda runs, i: min(r[i] for r in runs)
        print("workbook: %d bytes, 10000 rows x 9 columns, best of %d, load %.1f" %
              (os.path.getsize(book), rounds, os.getloadavg()[0]))
        print("| measurement | pelxls dump | openpyxl read_only | ratio |")
        print("|---|---|---|---|")
        for label, i in (("time", 0), ("CPU time", 1)):
            a, b = best(ours, i), best(peer, i)
            print("| %s | %.3f s | %.3f s | %.2fx |" % (label, a, b, a / b))
        a, b = max(r[2] for r in ours), max(r[2] for r in peer)
        print("| peak memory | %d KiB | %d KiB | %.2fx |" % (a, b, a / b))


if __name__ == "__main__":
    main()
