#!/usr/bin/env python3
"""End-to-end: the engine as gnome-chess's opponent, through its CECP engine
entry, at each of gnome-chess's levels.

gnome-chess (Debian's package) runs headless under xvfb-run with a private
HOME: its engine list there holds an entry for the engine, as the README
gives it, and its settings pick the engine, the level and black for the
person, so that the engine opens the game. gnome-chess offers no game of
two engines, so each level ends after the engine's first move: the
transcript (recorded by engine_shim.py) must show the level's lines (`sd N`
caps the depth), no thinking output (gnome-chess never sends "post"), no
error line, and a legal first move.

Skips (exit 77) when gnome-chess, xvfb-run or dbus-run-session is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xbmatch  # noqa: E402

GNOME_CHESS = "/usr/games/gnome-chess"
SYSTEM_ENGINES = "/etc/gnome-chess/engines.conf"
# The level's option lines, as in the README's entry.
LEVELS = {"easy": ["easy", "sd 1"], "normal": ["easy", "sd 3"], "hard": ["hard"]}
FIRST_MOVES = {f + "2" + f + r for f in "abcdefgh" for r in "34"} | {"b1a3", "b1c3", "g1f3", "g1h3"}


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--artifact-dir", default=os.path.join(os.getcwd(), "artifacts"))
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    return parser.parse_args()


def engine_group(command):
    lines = ["[Vintrel]", "protocol=cecp", f"binary={command}"]
    for level, options in LEVELS.items():
        lines += [f"option-{level}-{i}={o}" for i, o in enumerate(options)]
    return "\n".join(lines) + "\n"


def play_first_move(program, workdir, level):
    """gnome-chess with the engine as white at this level, until the
    engine's first move (or 60 s); returns the transcript's lines."""
    home = os.path.join(workdir, f"home-{level}")
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "gnome-chess"))
    os.makedirs(os.path.join(config, "glib-2.0", "settings"))
    log = os.path.join(workdir, f"transcript-{level}.txt")
    # gnome-chess takes one program path: a script that starts the shim.
    wrapper = os.path.join(workdir, f"engine-{level}.sh")
    with open(wrapper, "w", encoding="ascii") as f:
        f.write(f"#!/bin/sh\nexec {sys.executable} {xbmatch.SHIM} --status {workdir}/status-{level}.txt "
                f"--log {log} -- {program}\n")
    os.chmod(wrapper, 0o755)
    with open(SYSTEM_ENGINES, encoding="utf-8") as f:
        engines = f.read()
    with open(os.path.join(config, "gnome-chess", "engines.conf"), "w", encoding="utf-8") as f:
        f.write(engines + "\n" + engine_group(wrapper))
    with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w", encoding="utf-8") as f:
        f.write(f"[org/gnome/Chess]\nopponent='Vintrel'\ndifficulty='{level}'\nplay-as='black'\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DISPLAY", "DBUS_"))}
    env.update(HOME=home, XDG_CONFIG_HOME=config, GSETTINGS_BACKEND="keyfile")
    with open(os.path.join(workdir, f"gnome-chess-{level}.txt"), "wb") as out:
        process = subprocess.Popen(["xvfb-run", "-a", "dbus-run-session", GNOME_CHESS], cwd=home,
                                   env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                   start_new_session=True)
        deadline = time.monotonic() + 60
        lines = []
        while time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.5)
            if os.path.exists(log):
                with open(log, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
                if any(l.startswith("< move ") for l in lines):
                    break
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    return lines


def main():
    args = parse_args()
    missing = [t for t in (GNOME_CHESS, "xvfb-run", "dbus-run-session")
               if not (os.access(t, os.X_OK) or shutil.which(t))]
    if not os.path.exists(SYSTEM_ENGINES):
        missing.append(SYSTEM_ENGINES)
    skipped = xbmatch.missing_or_skip(missing, args.missing, "apt-get install gnome-chess")
    if skipped is not None:
        return skipped
    engine = args.engine if args.engine and xbmatch.cpu_has_x86_64_v3() else args.engine_compat or args.engine
    book = args.book or os.path.join(os.path.dirname(engine), xbmatch.BOOK_FILE)
    workdir = tempfile.mkdtemp(prefix="vintrel-gnome-chess-")
    failures = []
    try:
        program = xbmatch.prepare_engine_dir(engine, book, os.path.join(workdir, "engine"))
        for level, options in LEVELS.items():
            lines = play_first_move(program, workdir, level)
            read = [l[2:] for l in lines if l.startswith("> ")]
            written = [l[2:] for l in lines if l.startswith("< ")]
            moves = [l.split()[1] for l in written if l.startswith("move ")]
            print(f"  {level}: gnome-chess sent {read}; the engine answered {moves or 'nothing'}")
            if not read or read[0] != "xboard":
                failures.append(f"{level}: gnome-chess did not start the engine in xboard mode")
            if [l for l in read if l in options] != options:
                failures.append(f"{level}: the level's lines {options} did not reach the engine")
            if len(moves) != 1 or moves[0] not in FIRST_MOVES:
                failures.append(f"{level}: no legal first move from the engine: {written}")
            for text in written:
                if xbmatch.STATUS_LINE.match(text):
                    failures.append(f"{level}: the engine printed {text!r}")
            # The engine's standard error goes where gnome-chess's goes.
            with open(os.path.join(workdir, f"gnome-chess-{level}.txt"), encoding="utf-8",
                      errors="replace") as f:
                for text in (l for l in f if l.startswith("#error")):
                    failures.append(f"{level}: the engine printed {text.strip()!r}")
        if failures:
            for failure in failures:
                print("FAIL: " + failure)
            target = os.path.join(os.environ.get("ARTIFACT_DIR", args.artifact_dir), "gnome_chess")
            os.makedirs(target, exist_ok=True)
            for name in os.listdir(workdir):
                if name.endswith(".txt"):
                    shutil.copy2(os.path.join(workdir, name), target)
            print(f"transcripts kept in {target}")
            return 1
        print("PASS")
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
