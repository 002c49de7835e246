#!/usr/bin/python3
"""The unit's exchange with the center against curl, whole processes, over loopback: `pelunit
upload` of a unit package of 50 disciplines' size (CLOCK upload: cookie step, login and the
streamed post) against curl doing the same three requests with `-F "xkzip=@PKG;type=application/
zip"`, and the center copy's download (CLOCK download) against `curl -o` of the same URL. Rounds
alternate the two; best of ROUNDS. Then the peak resident set of pelunit and of the center for a
200 MB package against the same with 2 MB.

    exchange_bench.py PELUNIT PELPKG CENTER MODELDB INI [ROUNDS]

The package: the unit's 49 empty tables and documents of random bytes (incompressible), packed
by pelpkg as the unit package is.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
import scenariorun  # noqa: E402

PASSWORD = "bench&pw#1"
LOGIN = "SH2009;1;10001"
BASE = "SH2009_10001"


def lay_out(root, pelunit, modeldb, ini, port):
    """The installation, pointed at the center on `port` (binfile holds pelunit)."""
    scenariorun.lay_out(root, pelunit, modeldb, ini,
                        settings={"HTTPADDRESS": "127.0.0.1", "HTTPSOCKET": str(port)})


def start_center(center, data):
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "center.ini"), "w", encoding="utf-8") as f:
        f.write("[center]\nperiod_start=2000-01-01\nperiod_end=2999-12-31\nmax_upload_mb=400\n")
    p = subprocess.Popen([center, "--listen", "127.0.0.1:0", "--data", data, "--demo-account",
                          "10001:" + PASSWORD], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = p.stdout.readline().decode()
    port = int(line.rsplit(":", 1)[1])
    return p, port


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(cmd, stdin=None):
    """Wall seconds and standard error of one whole process."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _, err = p.communicate(stdin.encode() if stdin else None)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], p.returncode, err.decode()[-2000:]))
    return wall, err.decode()


def run_rss(cmd, stdin=None):
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    p.stdin.write(stdin.encode())
    p.stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError("%s failed" % cmd[0])
    return usage.ru_maxrss


def package(root, pelunit, pelpkg, megabytes):
    """The unit package of `megabytes` MiB in zipfile, and its kept copy."""
    subprocess.run([pelunit, "list", root, LOGIN], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    doc = os.path.join(root, "dwworkdb", "doc")
    for f in os.listdir(doc):
        os.remove(os.path.join(doc, f))
    names = []
    per = 4 << 20
    left = megabytes << 20
    i = 0
    while left > 0:
        name = "%s_%04d_XKJJ.DOCX" % (BASE, i)
        with open(os.path.join(doc, name), "wb") as f:
            f.write(os.urandom(min(per, left)))
        left -= per
        names.append(name)
        i += 1
    subprocess.run([pelpkg, "pack", os.path.join(root, "zipfile") + "/",
                    os.path.join(root, "dwworkdb") + "/", BASE + "_", BASE, "--plain", "--docs"] +
                   names + ["--install", root], check=True, stdout=subprocess.DEVNULL)
    pkg = os.path.join(root, "zipfile", BASE + ".zip")
    shutil.copy2(pkg, os.path.join(root, "dwworkdb", BASE + ".zip"))
    return pkg


def curl_upload(port, pkg, jar):
    base = "http://127.0.0.1:%d/quenly/" % port
    mm = urllib.parse.quote(PASSWORD, safe="")
    subprocess.run(["curl", "-s", "-c", jar, "-o", "/dev/null", base + "getVersion.action"],
                   check=True)
    subprocess.run(["curl", "-s", "-b", jar, "-o", "/dev/null",
                    base + "login.action?id=10001SH&mm=" + mm + "&fw=upload_xk"], check=True)
    out = subprocess.run(["curl", "-s", "-b", jar, "-F", "xkzip=@%s;type=application/zip" % pkg,
                          base + "xk/xkUploadCs.action"], check=True, stdout=subprocess.PIPE)
    if b"SUCCESS" not in out.stdout:
        raise RuntimeError("curl upload refused: " + out.stdout.decode()[-500:])


def curl_download(port, target):
    mm = urllib.parse.quote(PASSWORD, safe="")
    url = ("http://127.0.0.1:%d/quenly/login.action?id=10001SH&mm=%s&fw=generate_xk&xmbh=SH2009"
           % (port, mm))
    subprocess.run(["curl", "-s", "-f", "-o", target, url], check=True)


def clocks(err):
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"CLOCK (\w+) ([0-9.]+)", err)}


def main():
    pelunit, pelpkg, center, modeldb, ini = sys.argv[1:6]
    rounds = int(sys.argv[6]) if len(sys.argv) > 6 else 5
    scratch = tempfile.mkdtemp(prefix="ravel_exchange_bench_")
    try:
        proc, port = start_center(center, os.path.join(scratch, "center"))
        root = os.path.join(scratch, "inst")
        lay_out(root, pelunit, modeldb, ini, port)
        pkg = package(root, pelunit, pelpkg, 40)
        size = os.path.getsize(pkg)
        ours_up, ours_down, peer_up, peer_down = [], [], [], []
        for r in range(rounds):
            for who in ((0, 1) if r % 2 == 0 else (1, 0)):
                if who == 0:
                    _, err = measure([pelunit, "upload", root, LOGIN, "--timing"], PASSWORD + "\n")
                    c = clocks(err)
                    ours_up.append(c["upload"])
                    ours_down.append(c["download"])
                else:
                    start = time.perf_counter()
                    curl_upload(port, pkg, os.path.join(scratch, "jar"))
                    peer_up.append(time.perf_counter() - start)
                    start = time.perf_counter()
                    curl_download(port, os.path.join(scratch, "copy.zip"))
                    peer_down.append(time.perf_counter() - start)
        proc.terminate()
        proc.wait()
        print("package: %.1f MiB, best of %d, rounds alternating" % (size / 1048576, rounds))
        print("| measurement | pelunit | curl | ratio |")
        print("|---|---|---|---|")
        print("| upload (CLOCK upload) | %.3f s | %.3f s | %.2f |" %
              (min(ours_up), min(peer_up), min(ours_up) / min(peer_up)))
        print("| center copy download (CLOCK download) | %.3f s | %.3f s | %.2f |" %
              (min(ours_down), min(peer_down), min(ours_down) / min(peer_down)))

        # Peak memory: a fresh installation and center per size.
        rss = {}
        for mb in (2, 200):
            data = os.path.join(scratch, "center%d" % mb)
            proc, port = start_center(center, data)
            root = os.path.join(scratch, "inst%d" % mb)
            lay_out(root, pelunit, modeldb, ini, port)
            package(root, pelunit, pelpkg, mb)
            ours = run_rss([pelunit, "upload", root, LOGIN], PASSWORD + "\n")
            rss[mb] = (ours, peak_kib(proc.pid))
            proc.terminate()
            proc.wait()
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(data, ignore_errors=True)
        print("| peak RSS | 2 MB package | 200 MB package | growth |")
        print("|---|---|---|---|")
        for i, name in ((0, "pelunit upload"), (1, "center")):
            a, b = rss[2][i], rss[200][i]
            print("| %s | %.1f MiB | %.1f MiB | %.1f MiB |" % (name, a / 1024, b / 1024, (b - a) / 1024))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
