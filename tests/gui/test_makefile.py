#!/usr/bin/env python3
"""The root makefile, as distributed testers call it: `make -j EXE=PATH
CXX=COMPILER` builds the engine to PATH, and that engine's `bench` gives the
node total of the build's own bench tool.

Usage: test_makefile.py SOURCE_DIR BUILD_DIR CXX
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbmatch  # noqa: E402

SKIP = 77


def last_line(text):
    lines = text.strip().splitlines()
    return lines[-1] if lines else ""


def main():
    source, build, compiler = sys.argv[1:4]
    if not shutil.which("make"):
        print("SKIP: make is not installed")
        return SKIP
    work = tempfile.mkdtemp(prefix="vintrel-make-")
    try:
        exe = os.path.join(work, "bin", "vintrel-dev")
        os.makedirs(os.path.dirname(exe))
        subprocess.run(["make", "-j4", "-C", source, f"EXE={exe}", f"CXX={compiler}",
                        f"BUILD_DIR={os.path.join(work, 'build')}"],
                       check=True, stdout=subprocess.DEVNULL)
        if not os.access(exe, os.X_OK):
            print(f"FAIL: make left no program at {exe}")
            return 1
        if not xbmatch.cpu_has_x86_64_v3():
            print("PASS (built; the engine needs x86-64-v3 to run its bench here)")
            return 0
        ours = subprocess.run([exe, "bench", "4"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120, check=True).stdout
        tool = subprocess.run([os.path.join(build, "bench"), "4"], capture_output=True,
                              text=True, timeout=120, check=True).stdout
        total = last_line(tool).split()[1]
        words = last_line(ours).split()
        if len(words) != 4 or words[0] != total or words[1:4:2] != ["nodes", "nps"]:
            print(f"FAIL: the engine's bench ends with {last_line(ours)!r}; "
                  f"the bench tool counted {total} nodes")
            return 1
        print(f"PASS: {last_line(ours)}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
