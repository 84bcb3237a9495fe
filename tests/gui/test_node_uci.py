#!/usr/bin/env python3
"""End-to-end: the engine in UCI mode driven by npm's node-uci, a client
nobody on the team wrote (node_uci_client.js): a pondering game, its hits
and misses, and a MultiPV analysis against the single line, every move
judged by chess.js.

The engine runs from a temporary directory of its own (program and book),
so that its learn file stays there. node-uci and chess.js are looked up
in --node-modules (build/npm/node_modules, where .ci/gui-deps.sh installs
them), then in NODE_PATH.

Skips (exit 77) when node, node-uci or chess.js is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbmatch  # noqa: E402

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_uci_client.js")
MODULES = ("node-uci", "chess.js")


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine built for x86-64-v3")
    parser.add_argument("--engine-compat", help="the baseline build, used where v3 is missing")
    parser.add_argument("--book")
    parser.add_argument("--node-modules", default="", help="where npm installed the modules")
    parser.add_argument("--artifact-dir", default="")
    parser.add_argument("--missing", action="store_true",
                        help="print the programs this test lacks (none: an empty line) and exit")
    return parser.parse_args()


def module_path(extra):
    paths = [p for p in [extra, *os.environ.get("NODE_PATH", "").split(os.pathsep)] if p]
    return os.pathsep.join(paths)


def missing_parts(node, env):
    if not node:
        return ["node"]
    missing = []
    for module in MODULES:
        found = subprocess.run([node, "-e", f"require.resolve({module!r})"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if found.returncode != 0:
            missing.append(f"the npm package {module}")
    return missing


def main():
    args = parse_args()
    node = shutil.which("node") or shutil.which("nodejs")
    env = dict(os.environ, NODE_PATH=module_path(args.node_modules))
    missing = missing_parts(node, env)
    skipped = xbmatch.missing_or_skip(missing, args.missing)
    if skipped is not None:
        return skipped
    engine = args.engine if xbmatch.cpu_has_x86_64_v3() else args.engine_compat
    with tempfile.TemporaryDirectory(prefix="vintrel-node-uci-") as directory:
        program = xbmatch.prepare_engine_dir(engine, args.book, directory)
        done = subprocess.run([node, CLIENT, program], env=env, timeout=600)
    return 0 if done.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
