#!/usr/bin/env python3
"""veldrak-run --csv against Python's csv module on generated tables.

Every table holds the quoting cases a spreadsheet export has: ';', LF and
CR LF inside quotes, a doubled quote at the start, middle and end of a
value, empty values, blanks inside and outside quotes, UTF-8 text; in CR LF
and in LF tables, with and without a line end after the last row. The
output must equal what the csv module computes (read with ';', blanks
around a quoted field skipped, the column dropped, every value trimmed of
blanks, written with every field quoted and the table's line end), and
Miller must read it back where it is installed.

Usage: csv_differential.py VELDRAK_RUN [RUNNER] [--tables N] [--seed S]
Exits 0 when all agree, 1 at the first difference.
"""
import csv
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile

VALUES = [
    "plain", "Gr\u00f6\u00dfe", "\u20ac 12,50", "\u65e5\u672c\u8a9e", "a b",
    "x;y", ";lead", "trail;", "line\nbreak", "crlf\r\nbreak", "\"start", "mid\"dle", "end\"",
    "\"\"", "\"", "", "  padded  ", " ; ", "say \"hi\"; now\nok", "tab\there",
]


def field_text(value, rng):
    """One way a table may write `value`."""
    needs = any(c in value for c in ';"\r\n') or value != value.strip(" ")
    if needs or rng.random() < 0.5:
        quoted = '"' + value.replace('"', '""') + '"'
        # Blanks outside the quotes, which a reader skips.
        if rng.random() < 0.2:
            quoted = " " * rng.randint(1, 2) + quoted + " " * rng.randint(0, 2)
        return quoted
    return value


def make_table(rng, line_end):
    columns = rng.randint(2, 6)
    names = ["Name", "Preis; netto", "Qty", "Say \"hi\"", "Gr\u00f6\u00dfe", "two\nlines"]
    rng.shuffle(names)
    header = names[:columns]
    rows = [header]
    for _ in range(rng.randint(1, 40)):
        rows.append([rng.choice(VALUES) for _ in range(columns)])
    text = line_end.join(";".join(field_text(v, rng) for v in row) for row in rows)
    if rng.random() < 0.8:
        text += line_end
    return text, header


def expected(text, drop, line_end):
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";", skipinitialspace=True))
    header = [v.strip(" ") for v in rows[0]]
    lower = lambda s: "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)
    index = [i for i, v in enumerate(header) if lower(v) == lower(drop.strip(" "))][-1]
    out = io.StringIO(newline="")
    writer = csv.writer(out, delimiter=";", quoting=csv.QUOTE_ALL, lineterminator=line_end)
    for row in rows:
        row = [v.strip(" ") for v in row]
        writer.writerow(row[:index] + row[index + 1:])
    return out.getvalue()


def main():
    args = sys.argv[1:]
    tables, seed = 60, 37
    if "--tables" in args:
        i = args.index("--tables")
        tables = int(args[i + 1])
        del args[i:i + 2]
    if "--seed" in args:
        i = args.index("--seed")
        seed = int(args[i + 1])
        del args[i:i + 2]
    run = os.path.abspath(args[0])
    # A runner (wine) starts the program through once_more.sh, which starts
    # it again where the runner itself failed to start.
    once_more = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "once_more.sh")
    runner = ["/bin/sh", once_more, args[1]] if len(args) > 1 and args[1] else []
    mlr = shutil.which("mlr")
    if mlr is None:
        print("mlr not installed: the output is not read back by Miller")
    rng = random.Random(seed)
    # A UTF-8 locale: a Windows build under wine then takes the names typed
    # in UTF-8 as they are.
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env["LANG"] = "C.UTF-8"
    work = tempfile.mkdtemp()
    try:
        for n in range(tables):
            line_end = "\r\n" if n % 2 == 0 else "\n"
            text, header = make_table(rng, line_end)
            drop = rng.choice(header)
            # Typed as the header's value, the letters A to Z in any case.
            typed = "".join(c.swapcase() if c.isascii() and rng.random() < 0.3 else c for c in drop)
            # Names in the job's own directory: a Windows build under wine
            # reads them as they are.
            table = "t%d.csv" % n
            output = "o%d.csv" % n
            with open(os.path.join(work, table), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            # On Windows a name goes to the tool in the console's code page
            # unless the table's encoding is named.
            encoding = ["--encoding", "utf-8"] if runner else []
            r = subprocess.run(runner + [run, "--csv", "-q"] + encoding + [typed, "-i", table, "-o", output],
                               capture_output=True, cwd=work, env=env)
            output = os.path.join(work, output)
            want = expected(text, drop, line_end).encode("utf-8")
            got = open(output, "rb").read() if r.returncode == 0 else b""
            if r.returncode != 0 or got != want:
                print("table %d (seed %d), column %r: exit %d, %s" % (n, seed, typed, r.returncode,
                      r.stderr.decode("utf-8", "replace").strip()))
                print("table:    %r" % text.encode("utf-8"))
                print("expected: %r" % want)
                print("got:      %r" % got)
                return 1
            if mlr is not None and len(header) > 1:
                m = subprocess.run([mlr, "--icsv", "--ifs", ";", "--ojson", "cat", output], capture_output=True)
                if m.returncode != 0:
                    print("table %d: Miller cannot read the output: %s" % (n, m.stderr.decode().strip()))
                    print("output: %r" % got)
                    return 1
        print("%d tables agree with the csv module%s" % (tables, "" if mlr is None else " and Miller reads them"))
        return 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
