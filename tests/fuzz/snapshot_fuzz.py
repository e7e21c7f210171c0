#!/usr/bin/env python3
"""Whole-program fuzzing of the snapshot tool: settings files mutated from the
seeds in tests/fuzz/corpus/snapshot, each drawn by orvotron-snapshot built
with AddressSanitizer and UndefinedBehaviorSanitizer, several at a time.

  snapshot_fuzz.py SNAPSHOT_BINARY SEEDS_DIR WORK_DIR SECONDS

A finding is a run that ends by a signal, reports a sanitizer error, or does
not end within its time; its input is kept in WORK_DIR/findings and the
script exits 1. The mutations favour what settings files get wrong: numbers
at the edges of an int, huge and negative sizes, lines doubled, cut or
dropped, bytes changed. Every input talks to no server (port 1) and names no
device file, so a run reads only what the file and the seeds' folder hold.
"""

import concurrent.futures
import os
import random
import re
import subprocess
import sys
import time

EDGES = ["0", "-1", "1", "2147483647", "-2147483648", "2147483648", "4294967296", "99999999999999",
         "65535", "65536", "16384", "16385", "100", "99", "1e9", "-0", "+5", "0x10", "", " 12 ", "NaN"]
KEYS = ["Left", "Top", "Width", "Height", "Fontsize", "Zoom", "Angle", "ItemCount", "Style", "Design",
        "OffsetX", "TextVar", "PathVar", "FeedVar1", "DesignSize", "PixelShift", "NightBrightness",
        "NightFrom", "NightTo", "Color", "Typ"]
TYPES = ["Clock", "Text", "LCD", "Image", "Polaroid", "Notiz", "Textbox", "RSS", "Bogus", ""]
NUMBER = re.compile(r"-?\d+")


def mutate(text, rng):
    lines = text.split("\n")
    for _ in range(rng.randint(1, 6)):
        op = rng.randrange(8)
        i = rng.randrange(len(lines)) if lines else 0
        if op == 0 and lines:  # a number at an edge
            lines[i] = NUMBER.sub(lambda m: rng.choice(EDGES), lines[i], count=1)
        elif op == 1:  # a key of any kind with an edge value
            lines.insert(i, "%s=%s" % (rng.choice(KEYS), rng.choice(EDGES + TYPES)))
        elif op == 2 and lines:
            lines.insert(i, lines[i])
        elif op == 3 and lines:
            del lines[i]
        elif op == 4 and lines and lines[i]:
            j = rng.randrange(len(lines[i]))
            lines[i] = lines[i][:j] + chr(rng.randrange(1, 256)) + lines[i][j + 1:]
        elif op == 5 and lines:
            lines[i] = lines[i][: rng.randrange(len(lines[i]) + 1)]
        elif op == 6:
            lines.insert(i, "[Widget%02d]" % rng.randint(0, 120))
            lines.insert(i + 1, "Typ=" + rng.choice(TYPES))
        else:
            lines.insert(i, "DesignSize=%sx%s" % (rng.choice(EDGES), rng.choice(EDGES)))
    return "\n".join(lines)


def confined(text):
    """No server but a refusing port, no device or system files."""
    kept = [line for line in text.split("\n")
            if not re.match(r"\s*(server|port)\s*=", line, re.I)
            and not re.search(r"/(dev|proc|sys|run)\b", line)]
    return "[Settings]\nServer=127.0.0.1\nPort=1\n" + "\n".join(kept) + "\n"


def run_one(binary, work, n, text, timeout):
    path = os.path.join(work, "tmp", "input-%d.ini" % n)
    with open(path, "w", encoding="latin-1", errors="replace") as f:
        f.write(text)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    try:
        done = subprocess.run([binary, "--settings", path, "--size", "320x200", "--out", path + ".png",
                               "--wait", "0"], env=env, capture_output=True, timeout=timeout)
        errors = done.stderr.decode("utf-8", "replace")
        bad = done.returncode < 0 or done.returncode > 2 or "Sanitizer" in errors or "runtime error:" in errors
        verdict = errors if bad else None
    except subprocess.TimeoutExpired:
        verdict = "no end within %d s" % timeout
    for leftover in (path, path + ".png"):
        if os.path.exists(leftover) and verdict is None:
            os.remove(leftover)
    return n, text, verdict


def main():
    binary, seeds_dir, work, seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
    os.makedirs(os.path.join(work, "findings"), exist_ok=True)
    seeds = []
    for name in sorted(os.listdir(seeds_dir)):
        with open(os.path.join(seeds_dir, name), encoding="latin-1") as f:
            seeds.append(f.read())
    rng = random.Random(int(os.environ.get("FUZZ_SEED", time.time())))
    end = time.monotonic() + seconds
    runs, findings, n = 0, [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        pending = set()
        while time.monotonic() < end or pending:
            while time.monotonic() < end and len(pending) < (os.cpu_count() or 2):
                n += 1
                pending.add(pool.submit(run_one, binary, work, n, confined(mutate(rng.choice(seeds), rng)), 60))
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                number, text, verdict = future.result()
                runs += 1
                if verdict is not None:
                    kept = os.path.join(work, "findings", "input-%d.ini" % number)
                    with open(kept, "w", encoding="latin-1", errors="replace") as f:
                        f.write(text)
                    findings.append(kept)
                    print("fuzz: snapshot: finding, input kept in %s\n%s" % (kept, verdict[-3000:]))
    print("fuzz: snapshot: %d runs in %d s, %d findings" % (runs, seconds, len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
