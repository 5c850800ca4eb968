#!/usr/bin/env python3
"""Measure nibl against its performance targets, side by side in one run.

    bench/run.py --nibl build/nibl [--reps 5] [--sizes 10000,100000,1000000]
                 [--markdown bench/RESULTS.md]

The sources are generated into a temporary directory (gen.py).  Each nibl run
is first checked once: its exit status, its messages and the number of its
listing lines.  Then, in each repetition, every case runs once in turn (nibl
on the mixed source of each size next to the I/O floor on the same file; nibl
on the labels and errors sources of each size; the 20-line program next to
/bin/true), with the listing and the messages sent to /dev/null.  The I/O
floor is floor.cc, built here with the C++ compiler: it reads the source
twice in large blocks, finds every line end, and in the second pass writes
each line behind twelve spaces, which is all that any two-pass tool with a
listing must do.  The table gives the median wall time of each case, lines
per second and peak resident memory, nibl's time over the floor's per size,
and each target is reported as MET or NOT MET.

Exit status: 0 when the report was made, whatever the targets; 1 when nibl
failed (a crash, a clean source that did not assemble cleanly, an errors
source that did not exit with status 1 and one message per line); 2 for bad
arguments.
"""

import argparse
import datetime
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

# Targets.
MIXED_VS_FLOOR = 3.0         # (a) nibl on the mixed source vs the I/O floor
SMALL_VS_TRUE = 1.3          # (b) the 20-line program vs /bin/true
FLAT_TOLERANCE = 0.25        # (c) time per line, largest vs smallest size
RSS_BASE = 4_000_000         # (d) bytes (4 MB) ...
RSS_PER_LABEL = 100          # ... plus bytes per label

SHAPES = ("mixed", "labels", "errors")
SMALL_RUNS = 50              # runs of the small program and of true per rep


class Failure(Exception):
    """nibl did not do what the source asks of it."""


class Timeout(Exception):
    pass


# ---------------------------------------------------------------- running

_child = None          # the run in progress, also the id of its process group
_alarmed = False


def _kill_child():
    # Each run has a process group of its own, so that what it started
    # (the program under /usr/bin/time) is stopped with it.
    if _child is not None:
        try:
            os.killpg(_child, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _on_alarm(signum, frame):
    global _alarmed
    _alarmed = True
    _kill_child()


signal.signal(signal.SIGALRM, _on_alarm)


def spawn(argv, stdout="/dev/null", stderr="/dev/null", timeout=None):
    """Run argv with standard input from /dev/null and the two output streams
    to the given files.  Returns (wait status, wall seconds, ru_maxrss KiB).
    The process is started with posix_spawn (no copy of this process's
    memory), so start-up costs the same for every program measured."""
    global _child, _alarmed
    _alarmed = False
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    if timeout:
        signal.setitimer(signal.ITIMER_REAL, timeout)
    try:
        start = time.perf_counter()
        _child = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions,
                                setpgroup=0)
        try:
            _, status, usage = os.wait4(_child, 0)
        except BaseException:      # interrupted: stop the run and reap it
            _kill_child()
            os.waitpid(_child, 0)
            raise
        wall = time.perf_counter() - start
    finally:
        if timeout:
            signal.setitimer(signal.ITIMER_REAL, 0)
        _child = None
    if _alarmed:
        raise Timeout("%s: still running after %g s" % (argv[0], timeout))
    return status, wall, usage.ru_maxrss


def describe(status):
    if os.WIFSIGNALED(status):
        return "killed by signal %d" % os.WTERMSIG(status)
    return "exit status %d" % os.WEXITSTATUS(status)


# The peak RSS that wait4 gives for a child includes the memory of the process
# that started it, as it stood when the child called exec.  This script is far
# too big for that, so the peak is taken from a small process that starts the
# program: /usr/bin/time (Debian package "time") where there is one, else a
# bare Python interpreter, whose own few MB then set a floor to the figures.
HELPER = r"""
import os, sys
out, argv = sys.argv[1], sys.argv[2:]
pid = os.fork()
if pid == 0:
    fd = os.open("/dev/null", os.O_RDWR)
    for n in (0, 1, 2):
        os.dup2(fd, n)
    try:
        os.execv(argv[0], argv)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(out, "w") as f:
    f.write("%d\n" % usage.ru_maxrss)
"""


class RssMeter:
    def __init__(self, workdir, timeout):
        self.out = os.path.join(workdir, "rss.txt")
        self.timeout = timeout
        self.method = None
        time_path = "/usr/bin/time"
        if os.access(time_path, os.X_OK):
            self.prefix = [time_path, "-f", "%M", "-o", self.out]
            if self._try(["/bin/true"]):
                self.method = "/usr/bin/time"
        if self.method is None:
            self.prefix = [sys.executable, "-S", "-I", "-c", HELPER, self.out]
            self.method = "a bare Python process"
        self.floor = self.measure([shutil.which("true") or "/bin/true"])

    def _try(self, argv):
        try:
            return self.measure(argv) is not None
        except (OSError, ValueError, Timeout):
            return False

    def measure(self, argv):
        """Peak RSS of argv in KiB, or None when it was not reported."""
        if os.path.exists(self.out):
            os.unlink(self.out)
        spawn(self.prefix + argv, timeout=self.timeout)
        with open(self.out) as f:
            lines = f.read().split()
        return int(lines[-1]) if lines else None


# ---------------------------------------------------------------- cases

class Case:
    def __init__(self, name, argv, lines=0, labels=0, shape=None, size=None,
                 nibl=False):
        self.name, self.argv = name, argv
        self.lines, self.labels = lines, labels
        self.shape, self.size, self.nibl = shape, size, nibl
        self.times = []
        self.rss = None
        self.timed_out = False

    @property
    def median(self):
        return statistics.median(self.times) if self.times else None


def size_name(n):
    if n >= 1_000_000 and n % 1_000_000 == 0:
        return "%dM" % (n // 1_000_000)
    if n >= 1000 and n % 1000 == 0:
        return "%dk" % (n // 1000)
    return str(n)


def count_newlines(path):
    count = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return count
            count += block.count(b"\n")


def check(case, workdir, messages, timeout):
    """Run a nibl case once with its output kept, and raise Failure unless
    it did exactly what its source asks."""
    listing = os.path.join(workdir, "check.lst")
    errors = os.path.join(workdir, "check.err")
    try:
        status, _, _ = spawn(case.argv, listing, errors, timeout)
        if os.WIFSIGNALED(status):
            raise Failure("%s: %s" % (case.name, describe(status)))
        if case.shape == "errors":
            if os.WEXITSTATUS(status) != 1:
                raise Failure("%s: %s, expected 1" % (case.name, describe(status)))
            if os.path.getsize(listing):
                raise Failure("%s: a listing was printed for a source that "
                              "failed in pass 1" % case.name)
            source = case.argv[-1]
            with open(errors, encoding="utf-8", errors="replace") as f:
                n = 0
                for n, line in enumerate(f, 1):
                    want = "nibl: %s: Line %d: %s.\n" % (
                        source, n, messages[n - 1] if n <= len(messages) else "?")
                    if line != want:
                        raise Failure("%s: message %d is %r, expected %r"
                                      % (case.name, n, line, want))
            if n != case.lines:
                raise Failure("%s: %d messages for %d faulty lines"
                              % (case.name, n, case.lines))
        else:
            if os.WEXITSTATUS(status) != 0:
                raise Failure("%s: %s, expected 0" % (case.name, describe(status)))
            if os.path.getsize(errors):
                with open(errors, errors="replace") as f:
                    first = f.readline().rstrip("\n")
                raise Failure("%s: messages for a clean source, the first: %s"
                              % (case.name, first))
            listed = count_newlines(listing)
            if listed != case.lines:
                raise Failure("%s: %d listing lines for %d source lines"
                              % (case.name, listed, case.lines))
    finally:
        for path in (listing, errors):
            if os.path.exists(path):
                os.unlink(path)


FLOOR_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "floor.cc")


def build_floor(workdir):
    """Compile floor.cc into workdir; returns (path, command), or (None,
    reason) when there is no compiler or it fails."""
    compiler = (os.environ.get("CXX") or shutil.which("c++")
                or shutil.which("g++"))
    command = "%s -O2 bench/floor.cc" % os.path.basename(compiler or "c++")
    if not compiler:
        return None, "no C++ compiler (set CXX)"
    path = os.path.join(workdir, "floor")
    done = subprocess.run([compiler, "-O2", "-o", path, FLOOR_SOURCE],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        return None, "%s failed: %s" % (
            command, done.stdout.decode(errors="replace").strip())
    return path, command


def make_cases(args, workdir, floor):
    """Generate the sources; return the cases in the order of one rep, and
    the expected messages of each errors source."""
    nibl = os.path.abspath(args.nibl)
    true = shutil.which("true") or "/bin/true"
    cases, messages = {}, {}
    order = []
    for size in args.sizes:
        for shape in SHAPES:
            path = os.path.join(workdir, "%s-%d.asm" % (shape, size))
            wanted = [] if shape == "errors" else None
            with open(path, "w", encoding="ascii", newline="\n") as f:
                stats = gen.write(shape, size, args.seed, f, wanted)
            key = (shape, size)
            cases[key] = Case("nibl %s %s" % (shape, size_name(size)),
                              [nibl, path], stats["lines"], stats["labels"],
                              shape, size, nibl=True)
            order.append(cases[key])
            if shape == "mixed" and floor:
                cases[("floor", size)] = Case(
                    "I/O floor mixed %s" % size_name(size), [floor, path],
                    stats["lines"], shape="floor", size=size)
                order.append(cases[("floor", size)])
            elif shape == "errors":
                messages[key] = wanted
    path = os.path.join(workdir, "small.asm")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        stats = gen.write("small", 0, 0, f)
    cases["small"] = Case("nibl 20-line program", [nibl, path], stats["lines"],
                          stats["labels"], "small", stats["lines"], nibl=True)
    cases["true"] = Case("/bin/true", [true], shape="true")
    return cases, order, messages


def one_rep(rep, order, small, true, timeout):
    # Each nibl case runs next to its floor; odd reps swap the two, so that
    # neither always comes first after the other's file reads.
    pairs = []
    i = 0
    while i < len(order):
        if i + 1 < len(order) and order[i + 1].shape == "floor":
            pairs.append((order[i], order[i + 1]))
            i += 2
        else:
            pairs.append((order[i],))
            i += 1
    for group in pairs:
        for case in (group if rep % 2 == 0 else group[::-1]):
            timed(case, timeout)
    for n in range(SMALL_RUNS):
        for case in ((small, true) if (n + rep) % 2 == 0 else (true, small)):
            timed(case, timeout)


def timed(case, timeout):
    if case.timed_out:
        return
    try:
        status, wall, _ = spawn(case.argv, timeout=timeout)
    except Timeout:
        case.timed_out = True
        return
    if os.WIFSIGNALED(status):
        raise Failure("%s: %s" % (case.name, describe(status)))
    want = 1 if case.shape == "errors" else 0
    if os.WEXITSTATUS(status) != want:
        raise Failure("%s: %s, expected %d" % (case.name, describe(status), want))
    case.times.append(wall)


# ---------------------------------------------------------------- report

def fmt_time(t):
    if t is None:
        return "-"
    if t < 1e-3:
        return "%.1f µs" % (t * 1e6)
    if t < 1:
        return "%.2f ms" % (t * 1e3)
    return "%.3f s" % t


def fmt_rate(lines, t):
    if not lines or not t:
        return "-"
    r = lines / t
    if r >= 1e6:
        return "%.2f M/s" % (r / 1e6)
    return "%.1f k/s" % (r / 1e3)


def rss_limit_kib(case):
    return (RSS_BASE + RSS_PER_LABEL * case.labels) / 1024


def fmt_kib(k):
    return "-" if k is None else "{:,} KiB".format(int(round(k)))


def verdict(ok):
    return "MET" if ok else "NOT MET"


def evaluate(cases, sizes, meter, floor_note):
    """The targets, as rows of (target, measured, ratio, limit, verdict)."""
    rows = []
    big, little = max(sizes), min(sizes)

    def med(key):
        c = cases.get(key)
        return None if c is None else c.median

    # (a)
    n, f = med(("mixed", big)), med(("floor", big))
    note = "" if big == 1_000_000 else " (stated for 1M lines)"
    title = "(a) mixed %s vs the I/O floor%s" % (size_name(big), note)
    if n is None or not f:
        rows.append((title, "no time (%s)" % (
            "timed out" if n is None else "no floor: %s" % floor_note),
            "-", "≤ %g×" % MIXED_VS_FLOOR, "NOT MET"))
    else:
        r = n / f
        rows.append((title, "%s vs %s" % (fmt_time(n), fmt_time(f)),
                     "%.2f×" % r, "≤ %g×" % MIXED_VS_FLOOR,
                     verdict(r <= MIXED_VS_FLOOR)))
    # (b)
    s, t = med("small"), med("true")
    if s is None or not t:
        rows.append(("(b) 20-line program vs /bin/true", "no time", "-",
                     "≤ %g×" % SMALL_VS_TRUE, "NOT MET"))
    else:
        r = s / t
        rows.append(("(b) 20-line program vs /bin/true",
                     "%s vs %s" % (fmt_time(s), fmt_time(t)), "%.2f×" % r,
                     "≤ %g×" % SMALL_VS_TRUE, verdict(r <= SMALL_VS_TRUE)))
    # (c)
    for shape in SHAPES:
        title = "(c) %s: time per line, %s vs %s" % (shape, size_name(big),
                                                     size_name(little))
        a, b = med((shape, big)), med((shape, little))
        # Flat means the cost of a line never grows with the size of the
        # source; a line that costs less in a large source (the start of
        # the process weighs on a small one) is within the target.
        bounds = "≤ %g×" % (1 + FLAT_TOLERANCE)
        if big == little or a is None or b is None:
            rows.append((title, "no time" if big != little else "one size only",
                         "-", bounds, "NOT MET"))
            continue
        per_big, per_little = a / big, b / little
        r = per_big / per_little
        measured = "%.1f vs %.1f ns" % (per_big * 1e9, per_little * 1e9)
        if t:
            # the same with the cost of starting a process taken off
            nb, nl = (a - t) / big, (b - t) / little
            if nb > 0 and nl > 0:
                measured += "; net of process start %.2f×" % (nb / nl)
        v = verdict(r <= 1 + FLAT_TOLERANCE)
        if r < 1 - FLAT_TOLERANCE:
            v += " (cheaper per line at %s)" % size_name(big)
        rows.append((title, measured, "%.2f×" % r, bounds, v))
    # (d)
    worst, over, hidden, missing, under = None, [], [], [], 0
    for case in cases.values():
        if not case.nibl:
            continue
        if case.rss is None:
            missing.append(case.name)
            continue
        limit = rss_limit_kib(case)
        if case.rss <= limit:
            under += 1
        elif case.rss <= meter.floor * 1.02:
            hidden.append(case.name)    # the meter's own floor is over the limit
        else:
            over.append(case.name)
        share = case.rss / limit
        if worst is None or share > worst[0]:
            worst = (share, case)
    if worst:
        measured = "worst: %s, %s of %s" % (worst[1].name, fmt_kib(worst[1].rss),
                                            fmt_kib(rss_limit_kib(worst[1])))
        ratio = "%.2f of limit" % worst[0]
    else:
        measured, ratio = "no figure", "-"
    measured_count = under + len(over) + len(hidden)
    if over:
        v = "NOT MET (%d of %d cases over)" % (len(over), measured_count)
    elif hidden:
        v = ("NOT KNOWN for %d cases (the meter's floor of %s is over their "
             "limit; /usr/bin/time has a lower one)"
             % (len(hidden), fmt_kib(meter.floor)))
    elif missing:
        v = "NOT MET (no figure for %d cases)" % len(missing)
    else:
        v = "MET"
    if missing and (over or hidden):
        v += "; no figure for %d cases" % len(missing)
    rows.append(("(d) peak RSS ≤ 4 MB + 100 B per label, every size",
                 measured, ratio, "≤ 1.00 of limit", v))
    return rows


def floor_rows(cases, sizes):
    """nibl on the mixed source over the I/O floor, per size."""
    rows = []
    for size in sizes:
        n, f = cases.get(("mixed", size)), cases.get(("floor", size))
        if n is None or f is None or not n.median or not f.median:
            continue
        rows.append((size_name(size), fmt_time(n.median), fmt_time(f.median),
                     "%.2f×" % (n.median / f.median)))
    return rows


FLOOR_HEADER = ("mixed source", "nibl", "I/O floor", "nibl / floor")


def table_rows(cases, meter):
    rows = []
    for case in cases:
        med = case.median
        if case.timed_out and med is None:
            time_text = "timed out"
        else:
            time_text = fmt_time(med) + (" (timed out later)" if case.timed_out else "")
        rss = fmt_kib(case.rss)
        if case.rss is not None and case.rss <= meter.floor * 1.02:
            rss = "≤ " + rss
        if case.nibl and case.rss is not None:
            share = "%.2f" % (case.rss / rss_limit_kib(case))
        else:
            share = "-"
        rows.append((case.name, "{:,}".format(case.lines) if case.lines else "-",
                     "{:,}".format(case.labels) if case.nibl else "-",
                     time_text, fmt_rate(case.lines, med), rss,
                     fmt_kib(rss_limit_kib(case)) if case.nibl else "-",
                     share, str(len(case.times))))
    return rows


CASE_HEADER = ("case", "lines", "labels", "median wall", "lines/s",
               "peak RSS", "RSS limit", "of limit", "runs")
TARGET_HEADER = ("target", "measured", "ratio", "limit", "verdict")


def print_table(header, rows, out):
    widths = [max(len(str(r[i])) for r in [header] + rows)
              for i in range(len(header))]
    for k, row in enumerate([header] + rows):
        out.write("  ".join(str(v).ljust(w) for v, w in zip(row, widths)).rstrip()
                  + "\n")
        if k == 0:
            out.write("  ".join("-" * w for w in widths) + "\n")


def markdown_table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" for _ in header) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(str(v).replace("|", "\\|") for v in row)
                     + " |")
    return "\n".join(lines) + "\n"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def cpu_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count()


def write_markdown(path, args, started, elapsed, meter, load, floor_note,
                   case_rows, floor_table, target_rows):
    text = ["# nibl benchmark results", "",
            "- Date: %s" % started.strftime("%Y-%m-%d %H:%M UTC"),
            "- Machine: %d CPUs (nproc), %s; %s %s" % (
                cpu_count(), cpu_model(), platform.system(), platform.release()),
            "- Load average (1, 5, 15 min) before the run: %s; after: %s"
            % load,
            "- Command: `bench/run.py --nibl %s --reps %d --sizes %s --seed %d`, "
            "%d runs of the 20-line program and of /bin/true per rep; %.0f s "
            "in all" % (args.nibl, args.reps, ",".join(map(str, args.sizes)),
                        args.seed, SMALL_RUNS, elapsed),
            "- Peak RSS measured through %s (floor %s, the figure for /bin/true)"
            % (meter.method, fmt_kib(meter.floor)),
            "- I/O floor: %s" % floor_note,
            "", "## Targets", "", markdown_table(TARGET_HEADER, target_rows)]
    if floor_table:
        text += ["## nibl over the I/O floor", "",
                 "Median wall times; the floor reads the source twice and "
                 "writes each line behind twelve spaces.", "",
                 markdown_table(FLOOR_HEADER, floor_table)]
    text += ["## Cases", "",
             "Median wall time of the repetitions; listing and messages to "
             "/dev/null.", "",
             markdown_table(CASE_HEADER, case_rows)]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(text))


# ---------------------------------------------------------------- main

def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Measure nibl against its performance targets.")
    p.add_argument("--nibl", required=True, help="the nibl binary to measure")
    p.add_argument("--reps", type=int, default=5,
                   help="repetitions of every case (default 5)")
    p.add_argument("--sizes", default="10000,100000,1000000",
                   help="source sizes in lines (default 10000,100000,1000000)")
    p.add_argument("--seed", type=int, default=1, help="generator seed (default 1)")
    p.add_argument("--timeout", type=float, default=60.0,
                   help="seconds after which one run is stopped (default 60)")
    p.add_argument("--markdown", metavar="FILE",
                   help="also write the results as Markdown to FILE")
    p.add_argument("--workdir", metavar="DIR",
                   help="generate the sources into DIR and keep them "
                        "(default: a temporary directory)")
    args = p.parse_args(argv)
    try:
        args.sizes = sorted({int(s) for s in args.sizes.split(",") if s.strip()})
    except ValueError:
        p.error("--sizes takes numbers parted by commas")
    if not args.sizes or args.sizes[0] < 1:
        p.error("--sizes needs at least one size of 1 line or more")
    if args.reps < 1:
        p.error("--reps must be at least 1")
    if not (os.path.isfile(args.nibl) and os.access(args.nibl, os.X_OK)):
        p.error("%s is not an executable file" % args.nibl)
    return args


def main(argv=None):
    args = parse_args(argv)
    started = datetime.datetime.now(datetime.timezone.utc)
    t0 = time.monotonic()
    if args.workdir:
        os.makedirs(args.workdir, exist_ok=True)
        workdir, cleanup = args.workdir, None
    else:
        cleanup = tempfile.TemporaryDirectory(prefix="nibl-bench-")
        workdir = cleanup.name
    try:
        return run(args, workdir, started, t0)
    except Failure as failure:
        print("run.py: nibl failed: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if cleanup:
            cleanup.cleanup()


def load_average():
    try:
        return "%.2f, %.2f, %.2f" % os.getloadavg()
    except OSError:
        return "unknown"


def run(args, workdir, started, t0):
    log = sys.stderr
    load_before = load_average()
    log.write("building the I/O floor ...\n")
    floor, floor_note = build_floor(workdir)
    if floor is None:
        log.write("  %s; nibl is timed without it\n" % floor_note)
    log.write("generating sources in %s ...\n" % workdir)
    cases, order, messages = make_cases(args, workdir, floor)
    small, true = cases["small"], cases["true"]
    nibl_cases = [c for c in order if c.nibl] + [small]
    floors = [c for c in order if c.shape == "floor"]

    log.write("checking the output of nibl and of the floor ...\n")
    for case in nibl_cases + floors:
        try:
            check(case, workdir, messages.get((case.shape, case.size), []),
                  args.timeout)
        except Timeout:
            case.timed_out = True
            log.write("  %s: still running after %g s; left out\n"
                      % (case.name, args.timeout))

    meter = RssMeter(workdir, args.timeout)
    log.write("peak RSS through %s ...\n" % meter.method)
    for case in nibl_cases:
        if not case.timed_out:
            try:
                case.rss = meter.measure(case.argv)
            except Timeout:
                case.timed_out = True
    true.rss = meter.floor

    for rep in range(args.reps):
        log.write("rep %d of %d ...\n" % (rep + 1, args.reps))
        one_rep(rep, order, small, true, args.timeout)

    elapsed = time.monotonic() - t0
    load = (load_before, load_average())
    shown = order + [small, true]
    case_rows = table_rows(shown, meter)
    target_rows = evaluate(cases, args.sizes, meter, floor_note)
    over_floor = floor_rows(cases, args.sizes)
    out = sys.stdout
    out.write("nibl benchmark, %s, %d CPUs, %s\n" % (
        started.strftime("%Y-%m-%d %H:%M UTC"), cpu_count(), cpu_model()))
    out.write("%d reps; peak RSS through %s (floor %s); load average %s "
              "before, %s after\n\n"
              % (args.reps, meter.method, fmt_kib(meter.floor), *load))
    print_table(CASE_HEADER, case_rows, out)
    out.write("\n")
    if over_floor:
        print_table(FLOOR_HEADER, over_floor, out)
        out.write("\n")
    print_table(TARGET_HEADER, target_rows, out)
    met = sum(1 for r in target_rows if r[4].startswith("MET"))
    out.write("\n%d of %d targets met.\n" % (met, len(target_rows)))
    if args.markdown:
        write_markdown(args.markdown, args, started, elapsed, meter, load,
                       floor_note, case_rows, over_floor, target_rows)
        log.write("wrote %s\n" % args.markdown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
