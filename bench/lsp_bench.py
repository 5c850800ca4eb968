#!/usr/bin/env python3
"""Measure nibl-lsp against its targets, driving it over pipes as an editor.

    lsp_bench.py --server build/lsp/nibl-lsp [--nibl build/nibl] [--reps N]
                 [--markdown bench/RESULTS.md]

The targets, on sources from gen.py (the mixed shape):
  (e) the diagnostics for a 10,000-line document arrive within 10 ms of
      the change that was sent (an incremental edit of one line);
  (f) hover and completion on a 1,000-line document answer within 1 ms;
  (g) an open document costs the server a small multiple of its size in
      memory: at most 8 times, measured as the growth of its resident set
      over 20 documents of 10,000 lines.

Each figure is the median of the repetitions, with the 90th percentile
beside it. With --nibl, the command line's own time on the same
10,000-line source (a process started, its listing to /dev/null) is
measured in the same run, as the yardstick of the machine's speed: the
server's latency over it says how much the analysis and the protocol add
to the two passes. It is a report, not a test: it exits 0 whether or not the
targets are met. With --markdown, the section "Language server" of the
file is replaced by this run's figures (or added at its end).
"""

import argparse
import datetime
import io
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

SECTION = "## Language server"


class Server:
    """nibl-lsp over pipes: requests answered in order, notifications kept."""

    def __init__(self, command, capabilities, root_uri=None):
        command = [command] if isinstance(command, str) else command
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.cond = threading.Condition()
        self.answers = {}
        self.published = {}  # uri -> (version, arrival time, diagnostics)
        self.publications = {}  # uri -> how many came
        self.received = 0  # bytes, headers and bodies
        self.next_id = 0
        self.answer_size = 0  # bytes of the body of the last answer
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.request("initialize", {"processId": os.getpid(), "rootUri": root_uri,
                                    "capabilities": capabilities})
        self.notify("initialized", {})

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            size = 0
            while True:
                line = out.readline()
                if not line:
                    return
                size += len(line)
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.lower() == b"content-length":
                    length = int(value)
            body = out.read(length)
            now = time.perf_counter()
            message = json.loads(body)
            with self.cond:
                self.received += size + len(body)
                if message.get("method") == "textDocument/publishDiagnostics":
                    p = message["params"]
                    self.published[p["uri"]] = (p.get("version"), now, len(p["diagnostics"]))
                    self.publications[p["uri"]] = self.publications.get(p["uri"], 0) + 1
                elif "id" in message and "method" not in message:
                    self.answers[message["id"]] = (message, now, len(body))
                self.cond.notify_all()

    def _send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        """The answer, and the seconds from the send to its arrival."""
        self.next_id += 1
        rid = self.next_id
        start = time.perf_counter()
        self._send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        with self.cond:
            self.cond.wait_for(lambda: rid in self.answers, timeout=60)
            message, arrived, self.answer_size = self.answers.pop(rid)
        if "error" in message:
            raise RuntimeError("%s: %s" % (method, message["error"]))
        return message.get("result"), arrived - start

    def wait_published(self, uri, version, timeout=60):
        with self.cond:
            if not self.cond.wait_for(lambda: self.published.get(uri, (None,))[0] == version,
                                      timeout=timeout):
                raise RuntimeError("no diagnostics of %s version %s" % (uri, version))
            return self.published[uri]

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.proc.wait(timeout=30)
        return self.proc.returncode


def source(lines, seed):
    out = io.StringIO()
    gen.write("mixed", lines, seed, out)
    return out.getvalue()


def open_document(server, uri, text):
    server.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "nibl", "version": 1, "text": text}})
    return server.wait_published(uri, 1)


def quantiles(samples):
    samples = sorted(samples)
    return statistics.median(samples), samples[min(len(samples) - 1, int(len(samples) * 0.9))]


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def write_section(path, heading, text):
    """Puts `text` in place of the section of `path` headed exactly
    `heading` (up to the next heading of its level), or at the end."""
    old = open(path).read() if os.path.exists(path) else ""
    at = old.find(heading + "\n")
    while at > 0 and old[at - 1] != "\n":
        at = old.find(heading + "\n", at + 1)
    if at >= 0:
        end = old.find("\n## ", at + len(heading))
        rest = old[end + 1:] if end >= 0 else ""
        old = old[:at] + text + ("\n" + rest if rest else "")
    else:
        old = old.rstrip("\n") + "\n\n" + text
    with open(path, "w") as out:
        out.write(old if old.endswith("\n") else old + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--nibl")
    parser.add_argument("--reps", type=int, default=50)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--markdown")
    args = parser.parse_args()

    capabilities = {"textDocument": {"hover": {"contentFormat": ["markdown"]},
                                     "inlayHint": {}}}
    rng = random.Random(args.seed)
    results = []  # (target, measured, limit, ratio)
    cases = []    # (case, median, p90, samples)
    ratios = []   # (what, ratio)

    # (e) A 10,000-line document, one line changed at a time. Each change
    # puts a digit into an operand or a comment's first word and back, so
    # the document stays the same size; its lines are picked at random.
    server = Server(args.server, capabilities)
    big = source(10000, args.seed)
    uri = "file:///bench/big.asm"
    open_document(server, uri, big)
    lines = big.split("\n")
    candidates = [i for i, l in enumerate(lines) if ";" in l]
    latencies = []
    version = 1
    for _ in range(args.reps):
        line = rng.choice(candidates)
        column = lines[line].index(";") + 1
        for text, end in (("7", column), ("", column + 1)):
            version += 1
            start = time.perf_counter()
            server.notify("textDocument/didChange", {
                "textDocument": {"uri": uri, "version": version},
                "contentChanges": [{"range": {"start": {"line": line, "character": column},
                                              "end": {"line": line, "character": end}},
                                    "text": text}]})
            _, arrived, _ = server.wait_published(uri, version)
            latencies.append(arrived - start)
    median, p90 = quantiles(latencies)
    cases.append(("diagnostics after a change, 10,000 lines (%d KB)" % (len(big) // 1000),
                  median, p90, len(latencies)))
    results.append(("(e) diagnostics after a change, 10,000 lines", ms(median), "≤ 10 ms",
                    median / 0.010))
    change_median = median
    if args.nibl:
        path = os.path.join(os.path.dirname(os.path.abspath(args.server)), "lsp-bench-10000.asm")
        with open(path, "w") as out:
            out.write(big)
        runs = []
        for _ in range(args.reps):
            start = time.perf_counter()
            subprocess.run([args.nibl, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            runs.append(time.perf_counter() - start)
        os.remove(path)
        median, p90 = quantiles(runs)
        cases.append(("nibl on the same 10,000 lines, a process of its own", median, p90, len(runs)))
        ratios.append(("diagnostics after a change over nibl's own run", change_median / median))
    # A change that errs on every line is the heaviest publish there is.
    errors = io.StringIO()
    gen.write("errors", 10000, args.seed, errors)
    euri = "file:///bench/errors.asm"
    open_document(server, euri, errors.getvalue())
    elines = errors.getvalue().split("\n")
    elatencies = []
    eversion = 1
    for _ in range(max(5, args.reps // 5)):
        eversion += 1
        line = rng.randrange(len(elines) - 1)
        start = time.perf_counter()
        server.notify("textDocument/didChange", {
            "textDocument": {"uri": euri, "version": eversion},
            "contentChanges": [{"range": {"start": {"line": line, "character": 0},
                                          "end": {"line": line, "character": 0}},
                                "text": " "}]})
        _, arrived, count = server.wait_published(euri, eversion)
        elatencies.append(arrived - start)
    median, p90 = quantiles(elatencies)
    cases.append(("diagnostics after a change, 10,000 faulty lines (%d diagnostics)" % count,
                  median, p90, len(elatencies)))
    server.stop()

    # (f) Hover and completion on a 1,000-line document, at random places
    # on its statements.
    server = Server(args.server, capabilities)
    small = source(1000, args.seed + 1)
    suri = "file:///bench/small.asm"
    open_document(server, suri, small)
    slines = small.split("\n")
    statements = [i for i, l in enumerate(slines) if l.strip() and not l.strip().startswith(";")]
    for method, name in (("textDocument/hover", "hover"), ("textDocument/completion", "completion")):
        times = []
        for _ in range(args.reps * 4):
            line = rng.choice(statements)
            text = slines[line]
            # On a word: the mnemonic, or an operand's start.
            words = [i for i in range(len(text)) if text[i] not in " \t;" and (i == 0 or text[i - 1] in " \t")]
            column = rng.choice(words) + (1 if method.endswith("hover") else 0)
            _, took = server.request(method, {"textDocument": {"uri": suri},
                                              "position": {"line": line, "character": column}})
            times.append(took)
        median, p90 = quantiles(times)
        cases.append(("%s, 1,000 lines" % name, median, p90, len(times)))
        results.append(("(f) %s, 1,000 lines" % name, ms(median), "≤ 1 ms", median / 0.001))
    server.stop()

    # (g) Memory: twenty documents of 10,000 lines, each its own.
    server = Server(args.server, capabilities)
    before = server.rss_kib()
    total = 0
    for i in range(20):
        text = source(10000, args.seed + 100 + i)
        total += len(text)
        open_document(server, "file:///bench/doc%d.asm" % i, text)
    after = server.rss_kib()
    server.stop()
    per_document = (after - before) * 1024 / 20
    multiple = per_document / (total / 20)
    cases.append(("memory per open document, 10,000 lines", None, None, 20))
    results.append(("(g) memory per open 10,000-line document", "%.0f KB for %.0f KB of text" % (
        per_document / 1000, total / 20 / 1000), "≤ 8 × its size", multiple / 8))

    report = []
    report.append(SECTION)
    report.append("")
    report.append("- Date: %s UTC; %d CPUs; %s" % (
        datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), platform.platform()))
    report.append("- Load average before: %s" % ", ".join("%.2f" % x for x in os.getloadavg()))
    report.append("- Command: `bench/lsp_bench.py --server %s%s --reps %d --seed %d`" % (
        args.server, " --nibl " + args.nibl if args.nibl else "", args.reps, args.seed))
    report.append("")
    report.append("| target | measured | limit | of limit | verdict |")
    report.append("|---|---|---|---|---|")
    for target, measured, limit, ratio in results:
        report.append("| %s | %s | %s | %.2f | %s |" % (
            target, measured, limit, ratio, "MET" if ratio <= 1 else "NOT MET"))
    report.append("")
    report.append("| case | median | 90th percentile | samples |")
    report.append("|---|---|---|---|")
    for case, median, p90, samples in cases:
        if median is None:
            continue
        report.append("| %s | %s | %s | %d |" % (case, ms(median), ms(p90), samples))
    report.append("")
    for what, ratio in ratios:
        report.append("- %s: %.2f×" % (what, ratio))
    if ratios:
        report.append("")
    text = "\n".join(report)
    print(text)
    if args.markdown:
        write_section(args.markdown, SECTION, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
