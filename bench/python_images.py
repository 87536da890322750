#!/usr/bin/python3
"""Images per second for open + facts + check: the Python module against the command line
run once per image (--list --json, then --check --json), on the same folder of gallery-like
images, in one run. Prints both rates and their ratio.

    PYTHONPATH=BUILD/python/tolvan_module /usr/bin/python3 bench/python_images.py \\
        --tolvan BUILD/tolvan [--gallery tests/data/layouts] [--count 1000] [--rounds 3]

The images are copies of the gallery's, each with a few bytes of one member's data changed
and the checksums finished again (so every image differs and most stay sound).
"""
import argparse
import json
import os
import pathlib
import random
import subprocess
import tempfile
import time

import tolvan


def make_images(gallery, folder, count):
    sources = [tolvan.Image.open(str(p)) for p in sorted(pathlib.Path(gallery).glob("*.bin"))]
    rng = random.Random(1000)
    paths = []
    for n in range(count):
        source = sources[n % len(sources)]
        data = bytearray(source.to_bytes())
        members = source.members
        if members:
            m = rng.choice(members)
            at = m.offset + m.span // 2
            data[at % len(data)] ^= 1 << rng.randrange(8)
        image = tolvan.Image.open(bytes(data))
        if image.layout != "unreadable":
            image.finish()
        path = pathlib.Path(folder) / ("img%04d.bin" % n)
        path.write_bytes(image.to_bytes())
        paths.append(path)
    return paths


def through_module(paths):
    faults = 0
    for path in paths:
        image = tolvan.Image.open(str(path))
        json.loads(image.to_json())
        faults += len(image.check())
    return faults


def through_command_line(tool, paths):
    faults = 0
    for path in paths:
        listed = subprocess.run([tool, "--list", "--json", str(path)], capture_output=True)
        json.loads(listed.stdout)
        checked = subprocess.run([tool, "--check", "--json", str(path)], capture_output=True)
        faults += len(json.loads(checked.stdout)["faults"])
    return faults


def command_line_once(tool, paths):
    for path in paths:
        listed = subprocess.run([tool, "--list", "--json", str(path)], capture_output=True)
        json.loads(listed.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tolvan", required=True)
    parser.add_argument("--gallery", default=str(pathlib.Path(__file__).parent.parent / "tests" / "data" / "layouts"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        paths = make_images(args.gallery, folder, args.count)
        best_module = best_cli = best_once = float("inf")
        for _ in range(args.rounds):  # interleaved, best of the rounds for each
            start = time.perf_counter()
            module_faults = through_module(paths)
            best_module = min(best_module, time.perf_counter() - start)
            start = time.perf_counter()
            cli_faults = through_command_line(args.tolvan, paths)
            best_cli = min(best_cli, time.perf_counter() - start)
            start = time.perf_counter()
            command_line_once(args.tolvan, paths)
            best_once = min(best_once, time.perf_counter() - start)
        assert module_faults == cli_faults, (module_faults, cli_faults)
    module_rate = len(paths) / best_module
    cli_rate = len(paths) / best_cli
    print("images: %d (%d faults found by both)" % (len(paths), module_faults))
    print("python module:  %8.1f images/s" % module_rate)
    print("command line:   %8.1f images/s (two runs per image: --list --json, --check --json)" % cli_rate)
    once_rate = len(paths) / best_once
    print("command line:   %8.1f images/s (one run per image: --list --json, facts only)" % once_rate)
    print("ratio:          %8.1f x (against the two runs), %.1f x (against the one run)"
          % (module_rate / cli_rate, module_rate / once_rate))


if __name__ == "__main__":
    main()
