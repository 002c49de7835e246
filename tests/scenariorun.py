"""What the scenario runners share: a fresh installation laid out in a temporary directory, and
`pelrun --scenario` run in it with its transcript and exit status compared to the expected ones.

The installation holds binfile with the program, modeldb with the built model, the empty working
directories and the settings file.
"""
import difflib
import os
import shutil
import subprocess
import sys

DIRS = ["binfile", "modeldb", "xkworkdb/doc", "dwworkdb/doc", "ssworkdb", "zxworkdb",
        "downloaddb", "dwdown", "unzipfile", "zipfile", "backup", "sys", "pic"]


def lay_out(root, pelrun, modeldb, ini, settings=None, extra_dirs=()):
    """Lays the installation out under root and returns the path of its program. `settings`
    (KEY -> VALUE) replaces those lines of the settings file."""
    settings = settings or {}
    for d in DIRS + list(extra_dirs):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    program = os.path.join(root, "binfile", "pelrun")
    shutil.copy2(pelrun, program)
    for entry in os.listdir(modeldb):
        source = os.path.join(modeldb, entry)
        if os.path.isfile(source):
            shutil.copy2(source, os.path.join(root, "modeldb", entry))
    with open(ini, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        key = line.split("=", 1)[0]
        if key in settings:
            lines[i] = key + "=" + settings[key]
    with open(os.path.join(root, "ravelmark.ini"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return program


def run(cmd, root):
    """The command run in root without a screen, its output captured."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run(cmd, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=240)


def run_failed(completed, expect, status=0):
    """True, after printing why, when the transcript of a finished pelrun differs from the file
    expect or its exit status from status."""
    transcript = completed.stdout.decode("utf-8").splitlines()
    with open(expect, encoding="utf-8") as f:
        expected = f.read().splitlines()
    failed = False
    if transcript != expected:
        failed = True
        print("transcript differs:")
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            expected, transcript, "expected", "pelrun", lineterm=""))
    if completed.returncode != status:
        failed = True
        print("pelrun exited with %d, expected %d" % (completed.returncode, status))
        print(completed.stderr.decode("utf-8", "replace"))
    return failed
