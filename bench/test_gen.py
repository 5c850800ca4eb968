#!/usr/bin/env python3
"""Checks of the benchmark's source generator, with no nibl binary needed.

    python3 bench/test_gen.py

A small model of nibl's two passes, written apart from gen.py, reads each
generated source: it cuts the lines into tokens, evaluates every operand in
both passes (labels read as 0 in pass 1 where the operand allows forward
references) and keeps the location counter, so a source that nibl would
reject fails here too.  It covers only what the generator writes.
"""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

MNEMONICS = {
    "ka": 1, "ao": 1, "ch": 1, "cy": 1, "am": 1, "ma": 1, "m+": 1, "m-": 1,
    "tia": "imm", "aia": "imm", "tiy": "imm", "aiy": "imm", "cia": "imm",
    "ciy": "imm", "cal": "cal", "jump": "jump", "org": "org", "equ": "equ",
    "dn": "dn", "ds": "ds", "end": "end",
}
CAL_NAMES = ("rsto", "setr", "rstr", "inpt", "cmpl", "chng", "sift", "ends",
             "errs", "shts", "lons", "sund", "timr", "dspr", "dem-", "dem+")
HEX = "0123456789abcdefABCDEF"


class Fault(Exception):
    pass


def tokens(line):
    """The tokens of one line: ("name", text), ("num", value) or a single
    character; a comment ends the line."""
    out, i, n = [], 0, len(line)
    while i < n:
        ch = line[i]
        if ch in " \t":
            i += 1
        elif ch == ";":
            break
        elif ch.isascii() and (ch.isalpha() or ch == "_"):
            j = i + 1
            while j < n and line[j].isascii() and (line[j].isalnum()
                                                   or line[j] in "_+-"):
                j += 1
            text = line[i:j]
            out.append(("num", int(text, 16)) if len(text) == 1 and text in HEX
                       else ("name", text))
            i = j
        elif ch.isdigit():
            j = i + 1
            while j < n and line[j] in HEX:
                j += 1
            digits = line[i:j]
            if j < n and line[j] in "hH":
                value, j = int(digits, 16), j + 1
            elif digits.isdigit():
                value = int(digits)
            else:
                raise Fault("malformed number %r" % digits)
            if value > 65535:
                raise Fault("number above 65535")
            out.append(("num", value))
            i = j
        else:
            out.append(ch)
            i += 1
    return out


def wrap(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class Expression:
    """Evaluates one expression over a token list, from position pos on."""

    def __init__(self, toks, pos, labels, here, strict, pass_no):
        self.t, self.p = toks, pos
        self.labels, self.here = labels, here
        self.strict, self.pass_no = strict, pass_no

    def peek(self):
        return self.t[self.p] if self.p < len(self.t) else None

    def take(self):
        tok = self.peek()
        self.p += 1
        return tok

    def sum(self):
        v = self.term()
        while self.peek() in ("+", "-"):
            op = self.take()
            r = self.term()
            v = wrap(v + r if op == "+" else v - r)
        return v

    def term(self):
        v = self.unary()
        while self.peek() in ("*", "/", "%"):
            op = self.take()
            r = self.unary()
            if op == "*":
                v = wrap(v * r)
            elif r == 0:
                raise Fault("divide by zero")
            else:
                q = abs(v) // abs(r) * (1 if (v < 0) == (r < 0) else -1)
                v = wrap(q if op == "/" else v - q * r)
        return v

    def unary(self):
        if self.peek() == "-":
            self.take()
            return wrap(-self.primary())
        if self.peek() == "(":
            self.take()
            v = self.sum()
            if self.take() != ")":
                raise Fault("missing )")
            return v
        return self.primary()

    def primary(self):
        tok = self.take()
        if tok == "$":
            return self.here
        if isinstance(tok, tuple) and tok[0] == "num":
            return tok[1]
        if isinstance(tok, tuple) and tok[0] == "name":
            low = tok[1].lower()
            if low in ("hinibble", "lonibble"):
                v = self.sum()
                return (v >> 4) & 15 if low == "hinibble" else v & 15
            if not self.strict and self.pass_no == 1:
                return 0
            if tok[1] not in self.labels:
                raise Fault("label %s not defined" % tok[1])
            return self.labels[tok[1]]
        raise Fault("operand expected, got %r" % (tok,))


def assemble(text):
    """Runs both passes of the model over the source text.  Returns the
    label table, the number of lines with a label and the nibbles stored in
    pass 2; raises Fault with the line number on the first fault."""
    lines = text.split("\n")
    if lines[-1] != "":
        raise Fault("the source does not end with a line feed")
    lines.pop()
    labels = {}
    for pass_no in (1, 2):
        lc, stored, labelled = 0, 0, 0
        for number, line in enumerate(lines, 1):
            try:
                lc, count, has_label = statement(line, labels, lc, pass_no)
            except Fault as fault:
                raise Fault("pass %d, line %d: %s: %r"
                            % (pass_no, number, fault, line))
            stored += count
            labelled += has_label
            if lc == "end":
                break
    return labels, labelled, stored


def statement(line, labels, lc, pass_no):
    toks = tokens(line)
    label = None
    if toks and isinstance(toks[0], tuple) and toks[0][0] == "name" \
            and toks[0][1].lower() not in MNEMONICS:
        label = toks.pop(0)[1]
        if pass_no == 1:
            if label in labels:
                raise Fault("label %s redefined" % label)
            labels[label] = lc
        if toks and toks[0] == ":":
            toks.pop(0)
    if not toks:
        return lc, 0, label is not None
    head = toks[0]
    if not (isinstance(head, tuple) and head[0] == "name"
            and head[1].lower() in MNEMONICS):
        raise Fault("syntax error at %r" % (head,))
    kind = MNEMONICS[head[1].lower()]

    def expr(pos, strict, here):
        e = Expression(toks, pos, labels, here, strict, pass_no)
        return e.sum(), e.p

    pos, count = 1, 0
    if kind == 1:
        count = 1
    elif kind == "imm":
        v, pos = expr(1, True, lc)
        if not -15 <= v <= 15:
            raise Fault("immediate %d out of range" % v)
        count = 2
    elif kind == "cal":
        if len(toks) < 2 or toks[1][0] != "name" \
                or toks[1][1].lower() not in CAL_NAMES or toks[1][1].lower() == "inpt":
            raise Fault("bad cal operand")
        pos, count = 2, 2
    elif kind == "jump":
        v, pos = expr(1, False, lc)
        if not 0 <= v <= 96:
            raise Fault("jump address %d out of range" % v)
        count = 3
    elif kind in ("org", "equ", "ds"):
        v, pos = expr(1, True, lc)
        if not 0 <= v <= 95:
            raise Fault("%s operand %d out of range" % (kind, v))
        if kind == "org":
            lc = v
        elif kind == "equ":
            if label is None:
                raise Fault("equ without a label")
            labels[label] = v
        elif lc + v > 96:
            raise Fault("ds past the end of the image")
        else:
            lc += v
    elif kind == "dn":
        while True:
            # dn items are range-tested with the pass-1 values as well, so
            # the source holds also where pass 1 tests its placeholders
            v, pos = expr(pos, False, lc + count)
            v16 = ((v & 0xFFFF) ^ 0x8000) - 0x8000
            if not -15 <= v16 <= 15:
                raise Fault("dn item %d out of range" % v)
            count += 1
            if pos < len(toks) and toks[pos] == ",":
                pos += 1
            else:
                break
    if pos != len(toks):
        raise Fault("text after the statement: %r" % (toks[pos:],))
    if lc + count > 96:
        raise Fault("image overflow at %d + %d" % (lc, count))
    lc += count
    return ("end" if kind == "end" else lc), count, label is not None


def generate(shape, lines, seed, messages=None):
    out = io.StringIO()
    stats = gen.write(shape, lines, seed, out, messages)
    return out.getvalue(), stats


class CleanShapes(unittest.TestCase):
    """Sources that must assemble without a message."""

    CASES = [("mixed", 5000, 1), ("mixed", 5000, 2), ("mixed", 1, 3),
             ("mixed", 97, 4), ("labels", 3000, 1), ("labels", 1, 2),
             ("small", 20, 0)]

    def test_each_source_assembles_and_reports_its_labels(self):
        for shape, lines, seed in self.CASES:
            with self.subTest(shape=shape, lines=lines, seed=seed):
                text, stats = generate(shape, lines, seed)
                self.assertEqual(text.count("\n"), lines)
                self.assertEqual(stats["lines"], lines)
                labels, labelled, _ = assemble(text)
                self.assertEqual(stats["labels"], labelled)
                self.assertEqual(len(labels), labelled)
                for name in labels:
                    self.assertNotIn(name.lower(), gen.RESERVED)
                    self.assertFalse(len(name) == 1 and name in HEX)
                    self.assertLessEqual(len(name), 79)

    def test_mixed_holds_the_mix(self):
        text, _ = generate("mixed", 20000, 7)
        kinds = {"comment": 0, "blank": 0, "equ": 0, "imm": 0, "dn": 0,
                 "label": 0, "org": 0}
        for line in text.split("\n")[:-1]:
            toks = tokens(line)
            words = [t[1].lower() for t in toks if isinstance(t, tuple)
                     and t[0] == "name"]
            if line.strip().startswith(";"):
                kinds["comment"] += 1
            elif not line.strip():
                kinds["blank"] += 1
            elif "equ" in words:
                kinds["equ"] += 1
            elif words[0] in gen.IMMEDIATES:
                kinds["imm"] += 1
            elif words[0] == "dn":
                kinds["dn"] += 1
            elif words[0] == "org":
                kinds["org"] += 1
            else:
                kinds["label"] += 1
        body = 20000 - kinds["org"]
        for kind, share in (("comment", 20), ("blank", 10), ("equ", 20),
                            ("imm", 35), ("dn", 10), ("label", 5)):
            self.assertAlmostEqual(100 * kinds[kind] / body, share, delta=0.2,
                                   msg=kind)
        # one org per overflow: 22 nibbles stored per 20 lines, 96 per org
        self.assertAlmostEqual(kinds["org"], 20000 * 22 / 20 / 96, delta=12)

    def test_mixed_uses_earlier_labels_and_the_location(self):
        text, _ = generate("mixed", 2000, 5)
        refs = sum(1 for line in text.split("\n")
                   for t in tokens(line)[2:]
                   if isinstance(t, tuple) and t[0] == "name"
                   and t[1].lower() not in MNEMONICS)
        self.assertGreater(refs, 500)
        self.assertIn("$", text)
        self.assertIn("hinibble", text)
        self.assertIn("lonibble", text)

    def test_model_rejects_faulty_sources(self):
        # the model is what the clean shapes are checked with: it must see
        # the faults that nibl would report
        for text in ("tia 16\n", "x equ y\ny equ 1\n", "x equ 1\nx equ 2\n",
                     "org 95\ntia 1\n", "dn 16\n", "x equ 1 / 0\n",
                     "a equ 1\n", "equ 3\n", "org 94\ndn 1, 2, 3\n",
                     "tia y\ny equ 2\n"):
            with self.subTest(text=text):
                with self.assertRaises(Fault):
                    assemble(text)


class ErrorShape(unittest.TestCase):

    def test_every_line_fails_alone_and_defines_no_label(self):
        messages = []
        text, stats = generate("errors", 2000, 9, messages)
        lines = text.split("\n")[:-1]
        self.assertEqual(len(lines), 2000)
        self.assertEqual(len(messages), 2000)
        self.assertEqual(stats["labels"], 0)
        for line in set(lines):
            with self.subTest(line=line):
                with self.assertRaises(Fault):
                    assemble(line + "\n")


class Determinism(unittest.TestCase):

    def test_same_seed_same_source_other_seed_other_source(self):
        for shape in ("mixed", "labels", "errors"):
            with self.subTest(shape=shape):
                a, _ = generate(shape, 3000, 11)
                b, _ = generate(shape, 3000, 11)
                c, _ = generate(shape, 3000, 12)
                self.assertEqual(a, b)
                self.assertNotEqual(a, c)

    def test_a_longer_source_begins_with_the_shorter_one(self):
        # the sizes of one seed differ in length only, so that their times
        # per line compare; the last line of a mixed source may differ
        for shape in ("mixed", "labels", "errors"):
            with self.subTest(shape=shape):
                short, _ = generate(shape, 1000, 3)
                long, _ = generate(shape, 3000, 3)
                head = short.split("\n")[:999]
                self.assertTrue(long.split("\n")[:999] == head)


if __name__ == "__main__":
    unittest.main()
