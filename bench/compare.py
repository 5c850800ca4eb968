#!/usr/bin/env python3
"""Time nibl against an earlier build of itself, side by side in one run.

    bench/compare.py --nibl build/nibl --baseline OLD/nibl [--reps 15]
                     [--sizes 100000,1000000] [--markdown bench/RESULTS.md]

Both binaries assemble the same generated sources (gen.py: mixed, labels,
errors), in turn, the order swapped every repetition, with the listing and
the messages sent to /dev/null.  The report gives each binary's median wall
time per case and their ratio.  Wall times move with whatever else the
machine does, so where valgrind is installed the report also counts the
instructions each binary runs on a smaller source of each shape: that
count is the same from one run to the next, and its ratio is the figure to
trust on a busy machine.

The ratio is new over baseline: 1.02 means the new build takes 2% longer.
Exit status 0 when the report was made, 1 when a binary failed, 2 for bad
arguments.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402
import run  # noqa: E402

SHAPES = ("mixed", "labels", "errors")
COUNTED_LINES = 20000
SECTION = "## nibl against an earlier build"


def instructions(binary, path):
    out = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         binary, path],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    found = re.search(r"Collected\s*:\s*(\d+)", out.stderr) or re.search(
        r"I\s+refs:\s*([\d,]+)", out.stderr)
    return int(found.group(1).replace(",", "")) if found else None


def wall(binary, path, want):
    status, seconds, _ = run.spawn([binary, path], timeout=120)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != want:
        raise run.Failure("%s %s: %s" % (binary, path, run.describe(status)))
    return seconds


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--nibl", required=True, help="the build to measure")
    p.add_argument("--baseline", required=True, help="the earlier build")
    p.add_argument("--reps", type=int, default=15)
    p.add_argument("--sizes", default="100000,1000000")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--markdown", metavar="FILE",
                   help="also put the results in FILE, in a section of its own")
    args = p.parse_args(argv)
    try:
        sizes = [int(s) for s in args.sizes.split(",") if s]
    except ValueError:
        p.error("--sizes takes numbers")
    new, old = os.path.abspath(args.nibl), os.path.abspath(args.baseline)
    started = datetime.datetime.now(datetime.timezone.utc)
    rows, counted = [], []
    with tempfile.TemporaryDirectory(prefix="nibl-compare-") as work:
        try:
            for size in sizes:
                for shape in SHAPES:
                    path = os.path.join(work, "%s-%d.asm" % (shape, size))
                    with open(path, "w", encoding="ascii", newline="\n") as f:
                        gen.write(shape, size, args.seed, f)
                    want = 1 if shape == "errors" else 0
                    times = {new: [], old: []}
                    for rep in range(args.reps):
                        for binary in ((new, old) if rep % 2 == 0 else (old, new)):
                            times[binary].append(wall(binary, path, want))
                    a = statistics.median(times[new])
                    b = statistics.median(times[old])
                    rows.append(("%s %s" % (shape, run.size_name(size)),
                                 run.fmt_time(b), run.fmt_time(a), "%.3f" % (a / b)))
            if shutil.which("valgrind"):
                for shape in SHAPES:
                    path = os.path.join(work, "%s-counted.asm" % shape)
                    with open(path, "w", encoding="ascii", newline="\n") as f:
                        gen.write(shape, COUNTED_LINES, args.seed, f)
                    a, b = instructions(new, path), instructions(old, path)
                    if a and b:
                        counted.append(("%s %s" % (shape, run.size_name(COUNTED_LINES)),
                                        "{:,}".format(b), "{:,}".format(a),
                                        "%.4f" % (a / b)))
        except run.Failure as failure:
            print("compare.py: %s" % failure, file=sys.stderr)
            return 1
    lines = [SECTION, "",
             "- Date: %s" % started.strftime("%Y-%m-%d %H:%M UTC"),
             "- Command: `bench/compare.py --nibl %s --baseline %s --reps %d --sizes %s`"
             % (args.nibl, args.baseline, args.reps, args.sizes),
             "- Load average before: %s" % run.load_average(), "",
             "Median wall times; the ratio is the new build's over the earlier one's.", ""]
    lines.append(run.markdown_table(("case", "earlier", "new", "ratio"), rows))
    if counted:
        lines += ["Instructions counted by callgrind, the same in every run:", ""]
        lines.append(run.markdown_table(("case", "earlier", "new", "ratio"), counted))
    text = "\n".join(lines)
    sys.stdout.write(text)
    if args.markdown:
        try:
            with open(args.markdown, encoding="utf-8") as f:
                kept = f.read()
        except FileNotFoundError:
            kept = ""
        # The section replaces an earlier one, up to the next section.
        at = kept.find(SECTION)
        if at >= 0:
            rest = kept.find("\n## ", at + len(SECTION))
            kept = kept[:at] + (kept[rest + 1:] if rest >= 0 else "")
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(kept.rstrip("\n") + "\n\n" + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
