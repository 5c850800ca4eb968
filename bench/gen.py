#!/usr/bin/env python3
"""Generate large nibl sources for the benchmark, deterministically for a seed.

    gen.py --shape mixed|labels|errors|small --lines N --seed S > out.asm

Shapes:
  mixed   the everyday mix: 20% comments, 10% blank lines, 20% equ constants,
          35% immediate instructions, 10% dn lists of four items, 5% labels
          alone, and an "org 0" before each storing line that would not fit
          in the 96-nibble image; it assembles without any message
  labels  N distinct equ constants; assembles without any message
  errors  N lines that each fail in pass 1 with one line error
  small   a fixed 20-line program (--lines and --seed are ignored)

Every shape writes exactly N lines (20 for small), each ended by a line feed.
With --stats the line and label counts are printed on standard error.
run.py imports this module and calls write() directly.
"""

import argparse
import random
import sys

OBJECT_SIZE = 96

# Names that a line may not use as a label: the mnemonics and directives, and
# the two nibble functions.  Generated names are a prefix and a serial number,
# so none can be one of these; test_gen.py checks it.
RESERVED = {
    "ka", "ao", "ch", "cy", "am", "ma", "m+", "m-",
    "tia", "aia", "tiy", "aiy", "cia", "ciy", "cal", "jump",
    "org", "equ", "dn", "ds", "end", "hinibble", "lonibble",
}
IMMEDIATES = ("tia", "aia", "tiy", "aiy", "cia", "ciy")

# Kinds of line in one block of 20 lines of the mixed shape; the block is
# shuffled, so the mix is exact over every 20 lines (org lines come on top).
MIX_BLOCK = (["comment"] * 4 + ["blank"] * 2 + ["equ"] * 4 + ["imm"] * 7
             + ["dn"] * 2 + ["label"])

# Prefixes of generated names; a serial number follows, unique over the file.
# Some hold "_", "+" or "-", which names may carry after their first letter.
NAME_PREFIXES = ("c", "K_", "Width", "max-", "v_x", "Sz+", "tBl", "Q")

INDENTS = ("\t", "\t", "\t", " ", "    ", "        ")
BLANKS = ("", "", "", " ", "\t", "    ")
EQU_SEPARATORS = (": ", " ", "\t", ":\t")

COMMENT_WORDS = ("load", "the", "counter", "next", "nibble", "table", "step",
                 "add", "compare", "loop", "value", "carry", "display",
                 "digit", "flag", "reset", "timer", "input", "mask", "y")

# Statements that fail in pass 1 without defining a label or storing a
# nibble, with the message each gives.
ERROR_LINES = (
    ("tia 16", "Interger overflow"),
    ("aiy -16", "Interger overflow"),
    ("CIA 65535", "Interger overflow"),
    ("tiy 0ffffh", "Interger overflow"),
    ("ciy 3 * 6", "Interger overflow"),
    ("org 96", "Too many instructions"),
    ("ds 100", "Too many instructions"),
    ("equ 5", "Syntax error"),
    ("5 tia 1", "Syntax error"),
    (", ka", "Syntax error"),
    ("tia nowhere", "Label not defined"),
    ("aia 1 / 0", "Divide by zero"),
    ("org 7 % 0", "Divide by zero"),
    ("cal inpt", "Operand error"),
    ("cal 3", "Operand error"),
    ("tia (1", "Operand error"),
    ("aia --5", "Operand error"),
    ("org 65536", "Operand error"),
    ("dn", "Operand error"),
)

SMALL_PROGRAM = """\
; nibl benchmark: a small program that uses most statements
        org 10h
count   equ 3
step:   equ count + 2
start:  tia count
        tiy -1
loop    aia step
        cia 0fh
        cal dspr
        jump loop
        aiy 1
        ciy lonibble $
        ka
        m+
        cal dem-
        jump done
table:  dn count, hinibble $, lonibble $, -1
        ds 2
done:   jump start
        end
"""


def tdiv(a, b):
    """Quotient truncated toward zero, as nibl divides."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def tmod(a, b):
    """Remainder with the sign of the left operand, as nibl computes it."""
    return a - tdiv(a, b) * b


def number_text(rng, v):
    """A way to write the value v (0..65535) as a number token."""
    r = rng.random()
    if 10 <= v <= 15 and r < 0.15:
        return "abcdef"[v - 10]            # a lone letter a..f is a number
    if r < 0.35:
        return "0%xh" % v if rng.random() < 0.5 else "0%XH" % v
    return str(v)


def signed_text(rng, v):
    """A way to write the value v (-15..15) as an operand."""
    if v >= 0:
        return number_text(rng, v)
    return ("-" if rng.random() < 0.7 else "- ") + number_text(rng, -v)


class Mixed:
    """State of the mixed shape: the location counter and the known labels."""

    def __init__(self, rng):
        self.rng = rng
        self.random = rng.random
        words = COMMENT_WORDS
        self.comments = ["; " + " ".join(words[int(rng.random() * len(words))]
                                         for _ in range(1 + i % 8))
                         for i in range(256)]
        self.lc = 0              # location counter, 0..96
        self.names = []          # every label defined so far ...
        self.values = []         # ... and its value
        self.serial = 0

    def new_name(self):
        self.serial += 1
        prefix = NAME_PREFIXES[self.serial % len(NAME_PREFIXES)]
        return "%s%d" % (prefix, self.serial)

    def below(self, n):
        """A number 0..n-1."""
        return int(self.random() * n)

    def between(self, lo, hi):
        """A number lo..hi."""
        return lo + int(self.random() * (hi - lo + 1))

    def pick(self):
        """A label defined earlier, chosen uniformly, as (name, value)."""
        i = int(self.random() * len(self.names))
        return self.names[i], self.values[i]

    def define(self, name, value):
        self.names.append(name)
        self.values.append(value)

    # Expression makers return (text, value) or None when the drawn form does
    # not give a value in range; the caller then draws again.

    def equ_expression(self):
        rng = self.rng
        if not self.names or rng.random() < 0.25:
            return number_text(rng, self.below(OBJECT_SIZE)), None
        x, xv = self.pick()
        y, yv = self.pick()
        form = self.below(8)
        if form == 0:
            k = self.between(-xv, OBJECT_SIZE - 1 - xv)
            text = "%s + %d" % (x, k) if k >= 0 else "%s - %d" % (x, -k)
            return text, xv + k
        if form == 1:
            return "(%s + %s) / 2" % (x, y), tdiv(xv + yv, 2)
        if form == 2:
            return "%s * 2 / 3" % x, tdiv(xv * 2, 3)
        if form == 3:
            return "%s %% 10 * 9" % x, tmod(xv, 10) * 9
        if form == 4:
            # hinibble takes the whole rest of the sum as its operand
            return "hinibble %s * 16 + 5" % x, ((xv * 16 + 5) >> 4) & 15
        if form == 5:
            return "(lonibble %s) + 80" % x, (xv & 15) + 80
        if form == 6:
            return "95 - %s" % x, 95 - xv
        return "$ / 2 + %s / 2" % x, tdiv(self.lc, 2) + tdiv(xv, 2)

    def immediate_expression(self, here):
        """An operand of -15..15; here is the instruction's own address."""
        rng = self.rng
        if not self.names or rng.random() < 0.3:
            return signed_text(rng, self.between(-15, 15)), None
        x, xv = self.pick()
        y, yv = self.pick()
        form = self.below(9)
        if form == 0:
            return "%s - %s" % (x, y), xv - yv
        if form == 1:
            return "%s %% 16 - 8" % x, tmod(xv, 16) - 8
        if form == 2:
            return "%s / 8 - 6" % x, tdiv(xv, 8) - 6
        if form == 3:
            return "lonibble %s - 7" % x, (xv - 7) & 15
        if form == 4:
            return "(lonibble %s) - 7" % x, (xv & 15) - 7
        if form == 5:
            return "$ / 8 - 5", tdiv(here, 8) - 5
        if form == 6:
            return "-%s + %s" % (x, y), yv - xv
        if form == 7:
            return "(%s - %s) * 3 / 4" % (x, y), tdiv((xv - yv) * 3, 4)
        return "hinibble $ * 2 - %s %% 4" % x, (((here * 2) - tmod(xv, 4)) >> 4) & 15

    def dn_item(self, here):
        """A dn item of -15..15 at address here.  dn reads labels as 0 in
        pass 1, so an item with labels is kept in range for 0 as well."""
        rng = self.rng
        r = rng.random()
        if not self.names or r < 0.4:
            return signed_text(rng, self.between(-15, 15)), None
        if r < 0.55:
            return "lonibble $", here & 15
        if r < 0.65:
            return "$ / 8 - 6", tdiv(here, 8) - 6
        x, xv = self.pick()
        y, yv = self.pick()
        if r < 0.8:
            return "%s %% 16 - 8" % x, tmod(xv, 16) - 8
        if r < 0.9:
            return "hinibble %s" % x, (xv >> 4) & 15
        return "%s - %s" % (x, y), xv - yv

    def draw(self, maker, lo, hi, *args):
        for _ in range(20):
            text, value = maker(*args)
            if value is None or lo <= value <= hi:
                return text, value
        return None

    @staticmethod
    def literal_value(text):
        t = text.replace(" ", "")
        neg = t.startswith("-")
        t = t.lstrip("-")
        if len(t) == 1 and t in "abcdefABCDEF":
            v = int(t, 16)
        elif t[-1] in "hH":
            v = int(t[:-1], 16)
        else:
            v = int(t)
        return -v if neg else v

    def indent(self):
        return INDENTS[int(self.random() * len(INDENTS))]

    def mnemonic(self, name):
        r = self.random()
        if r < 0.9:
            return name
        return name.upper() if r < 0.97 else name.capitalize()

    def comment(self):
        return self.comments[int(self.random() * len(self.comments))]

    def tail(self):
        return "\t" + self.comment()[:16] if self.random() < 0.1 else ""

    def store(self, size, out):
        """Make room for a statement of size nibbles; return its address."""
        if self.lc + size > OBJECT_SIZE:
            out.append(self.indent() + self.mnemonic("org") + " 0")
            self.lc = 0
        here = self.lc
        self.lc += size
        return here

    def line(self, kind, room, out):
        """Append the lines of one kind of statement; room is how many lines
        may still be written (at least 1)."""
        rng = self.rng
        if kind in ("imm", "dn"):
            size = 2 if kind == "imm" else 4
            if self.lc + size > OBJECT_SIZE and room < 2:
                kind = "comment"     # no room left for the org line
        if kind == "comment":
            out.append((self.indent() if rng.random() < 0.2 else "")
                       + self.comment())
        elif kind == "blank":
            out.append(BLANKS[self.below(len(BLANKS))])
        elif kind == "label":
            name = self.new_name()
            self.define(name, self.lc)
            out.append(name + (":" if rng.random() < 0.7 else "") + self.tail())
        elif kind == "equ":
            name = self.new_name()
            text, value = (self.draw(self.equ_expression, 0, OBJECT_SIZE - 1)
                           or ("0", 0))
            if value is None:
                value = self.literal_value(text)
            sep = EQU_SEPARATORS[self.below(len(EQU_SEPARATORS))]
            out.append("%s%s%s %s%s" % (name, sep, self.mnemonic("equ"), text,
                                        self.tail()))
            self.define(name, value)
        elif kind == "imm":
            here = self.store(2, out)
            drawn = self.draw(self.immediate_expression, -15, 15, here)
            text = drawn[0] if drawn else "0"
            out.append("%s%s %s%s" % (self.indent(),
                                      self.mnemonic(IMMEDIATES[self.below(6)]),
                                      text, self.tail()))
        else:
            here = self.store(4, out)
            items = []
            for i in range(4):
                drawn = self.draw(self.dn_item, -15, 15, here + i)
                items.append(drawn[0] if drawn else "0")
            out.append("%s%s %s%s" % (self.indent(), self.mnemonic("dn"),
                                      ", ".join(items), self.tail()))


def mixed_lines(lines, seed, stats):
    rng = random.Random(seed)
    state = Mixed(rng)
    out = []
    block = []
    remaining = lines
    while remaining > 0:
        if not block:
            block = list(MIX_BLOCK)
            rng.shuffle(block)
        state.line(block.pop(), remaining, out)
        remaining -= len(out)
        yield from out
        out.clear()
    stats["labels"] = state.serial


def labels_lines(lines, seed, stats):
    """Distinct constants; four in ten add to one defined earlier."""
    random_ = random.Random(seed).random
    values = []
    width = max(7, len(str(lines - 1)))     # same names for every size up to 10M
    for i in range(lines):
        name = "L%0*d" % (width, i)
        if values and random_() < 0.4:
            j = int(random_() * len(values))
            k = int(random_() * OBJECT_SIZE) - values[j]
            value = values[j] + k
            op = "+" if k >= 0 else "-"
            yield "%s equ L%0*d %s %d" % (name, width, j, op, abs(k))
        else:
            value = int(random_() * OBJECT_SIZE)
            yield "%s equ %d" % (name, value)
        values.append(value)
    stats["labels"] = lines


def errors_lines(lines, seed, stats, messages=None):
    random_ = random.Random(seed).random
    for _ in range(lines):
        text, message = ERROR_LINES[int(random_() * len(ERROR_LINES))]
        if messages is not None:
            messages.append(message)
        yield ("\t" if random_() < 0.5 else "") + text
    stats["labels"] = 0


def small_lines(stats):
    lines = SMALL_PROGRAM.splitlines()
    stats["labels"] = sum(map(is_label_line, lines))
    return lines


def is_label_line(line):
    """True when the line's first token is a name that is not a mnemonic,
    that is when the line defines a label."""
    s = line.lstrip(" \t")
    if not s or not (s[0].isascii() and (s[0].isalpha() or s[0] == "_")):
        return False
    end = 1
    while end < len(s) and (s[end].isascii() and (s[end].isalnum())
                            or s[end] in "_+-"):
        end += 1
    name = s[:end]
    if len(name) == 1 and name in "abcdefABCDEF":
        return False
    return name.lower() not in RESERVED


def write(shape, lines, seed, out, messages=None):
    """Write a source of the given shape to the text stream out.  Returns a
    dict with the number of lines and of labels written.  For the errors
    shape, the expected message of each line is appended to messages when it
    is a list."""
    stats = {"lines": 0, "labels": 0}
    if shape == "mixed":
        source = mixed_lines(lines, seed, stats)
    elif shape == "labels":
        source = labels_lines(lines, seed, stats)
    elif shape == "errors":
        source = errors_lines(lines, seed, stats, messages)
    elif shape == "small":
        source = small_lines(stats)
    else:
        raise ValueError("unknown shape %r" % shape)
    chunk = []
    for line in source:
        chunk.append(line)
        if len(chunk) == 8192:
            stats["lines"] += len(chunk)
            out.write("\n".join(chunk))
            out.write("\n")
            chunk.clear()
    if chunk:
        stats["lines"] += len(chunk)
        out.write("\n".join(chunk))
        out.write("\n")
    return stats


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Write a nibl source of the given shape on standard output.")
    parser.add_argument("--shape", required=True,
                        choices=("mixed", "labels", "errors", "small"))
    parser.add_argument("--lines", type=int, default=1000,
                        help="number of lines (not for small; default 1000)")
    parser.add_argument("--seed", type=int, default=1, help="default 1")
    parser.add_argument("--stats", action="store_true",
                        help="print the line and label counts on standard error")
    args = parser.parse_args(argv)
    if args.lines < 0:
        parser.error("--lines must not be negative")
    stats = write(args.shape, args.lines, args.seed, sys.stdout)
    sys.stdout.flush()
    if args.stats:
        print("lines %d labels %d" % (stats["lines"], stats["labels"]),
              file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
