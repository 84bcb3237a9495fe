#!/usr/bin/env python3
"""`cmake --install` puts engine, engine-compat and the book together in one
directory, and the installed engine, started by its full path from another
working directory (as a GUI does), writes its learn file beside itself.

Usage: test_install.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = ("engine", "engine-compat", "Morvex.bk")


def main():
    build = sys.argv[1]
    prefix = tempfile.mkdtemp(prefix="vintrel-install-")
    elsewhere = tempfile.mkdtemp(prefix="vintrel-cwd-")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        failures = [f"{name} not installed beside the others"
                    for name in EXPECTED if not os.path.isfile(os.path.join(prefix, name))]
        # engine needs x86-64-v3; the compatible build runs everywhere.
        program = os.path.join(prefix, "engine-compat")
        if os.path.isfile(program):
            done = subprocess.run([program], input=b"quit\n", cwd=elsewhere,
                                  capture_output=True, timeout=60)
            if done.returncode != 0:
                failures.append(f"installed engine exited with {done.returncode}")
            if not os.path.isfile(os.path.join(prefix, "learnch12.dat")):
                failures.append("no learn file beside the installed engine after quit")
            if os.listdir(elsewhere):
                failures.append(f"files left in the working directory: {os.listdir(elsewhere)}")
        for failure in failures:
            print("FAIL: " + failure)
        if not failures:
            print("PASS: " + ", ".join(sorted(os.listdir(prefix))))
        return 1 if failures else 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
