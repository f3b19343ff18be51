#!/usr/bin/env python3
"""Runs every output of every program in two builds and compares them byte
for byte: standard output, standard error, the exit status and any file a
run writes (-o). bench/compare_builds.sh builds a revision when asked and
calls this; see there for the usage.

The images: the fuzz corpus, the inputs of the golden reports, and COUNT
images from bench/make_fleet (a fixed seed), a third of them damaged (bytes
flipped, other lengths, every layout value) and all renamed with names that
hold spaces, newlines, tabs, quotes, C1 controls, bytes that are not UTF-8
and long paths (up to about 4,000 bytes) with characters split across the
1,024th byte. A missing image sits among them in the lists.

Each difference gets a class: the named, expected changes below, told by
making the first build's output into what the change makes of it; whatever
no class explains is "unexpected". Differences in classes given with
--expect do not fail the run.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------- images

ODD = [b'"quoted"', b"back\\slash", b"tab\there", b"new\nline", b"ctl\x01\x1f\x7f",
       b"csi\xc2\x9bm", b"c1 \xc2\x80 and \xc2\x9f", b"sp ace", b"caf\xc3\xa9", b"bad\xff\xfe",
       b"lone\xc3", b"overlong\xc0\xaf", b"surrogate\xed\xa0\x80", b"cut\xe2\x82", b"plain",
       b"csi-nl\xc2\x9b\n2J", b"x" * 200, b"-dash", b"\xc2\x9b\xc2\x9b\xc2\x9b"]


def long_dir(images, i):
    """A directory whose path is long (about 1,000 to 3,900 bytes), with a
    4-byte character split from stray continuation bytes just before the
    1,024th byte of the path."""
    target = 1000 + (i * 37) % 2900
    parts, length = [], len(images) + 1
    while length + 201 < 1000:
        parts.append(b"d" * 200)
        length += 201
    head = b"e" * (1024 - 4 - length - (i % 7))
    parts.append(head + b"\xf0\x90\x80\x80" + b"\x80" * 6 + b"\xc2\x9b" + b"f" * 20)
    length += len(parts[-1]) + 1
    while length + 201 < target:
        parts.append(b"d" * 200)
        length += 201
    return os.path.join(images, *parts)


def make_images(source, build, work, count):
    images = os.path.join(work, b"images")
    os.makedirs(images)
    found = []
    corpus = os.path.join(source, b"tests/fuzz/corpus")
    for name in sorted(os.listdir(corpus)):
        with open(os.path.join(corpus, name), "rb") as f:
            found.append((b"corpus_" + os.path.splitext(name)[0], f.read()))
    with open(os.path.join(source, b"examples/sample_cdu.bin"), "rb") as f:
        sample = f.read()
    pm_v2 = bytearray(3584)
    for at, v in [(1542, 0x02), (1678, 0x12), (1664, 0x31), (1665, 0x21), (1666, 0x42), (1667, 0x01),
                  (1668, 0x13), (1669, 0x02), (1670, 0x45), (1671, 0x01), (1672, 30), (1673, 0xFF),
                  (1674, 0x01), (1604, 0x01), (1680, 255), (1688, 2), (1689, 0x49), (1690, 90),
                  (1691, 100), (1692, 2), (1693, 0x98), (1694, 7), (1695, 85), (1698, 2),
                  (1699, 10), (1700, 0xAA), (1601, 2), (1642, 0x21), (1702, 1), (1362, 1),
                  (1654, 3), (1609, 50), (1608, 75), (1639, 0x04), (1624, 1), (1626, 50),
                  (1627, 3), (2313, 0xFF), (2316, 2), (2318, 0x32), (2319, 0x0F), (2320, 0xF1),
                  (2321, 0x30), (1796 + 4 * 29, 0xE8), (1796 + 4 * 29 + 2, 5)]:
        pm_v2[at] = v
    pm_v2[1716:1720] = (0x80000000).to_bytes(4, "little")
    pm_v2[1756:1760] = (0xFFFFFFFF).to_bytes(4, "little")
    found += [(b"golden_zero", bytes(3584)), (b"golden_all_ones", b"\xff" * 3584),
              (b"golden_sample", sample), (b"golden_pm_v2", bytes(pm_v2)),
              (b"golden_sample_2048", sample[:2048]), (b"golden_sample_1700", sample[:1700]),
              (b"golden_empty", b"")]
    paths = []
    for name, data in found:
        paths.append(os.path.join(images, name + b".bin"))
        with open(paths[-1], "wb") as f:
            f.write(data)

    # The fleet generator, built against the second build's library.
    fleet = os.path.join(work, b"fleet")
    maker = os.path.join(work, b"make_fleet")
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++20", "-O2", b"-I" + source, os.path.join(source, b"bench/make_fleet.cpp"),
                    os.path.join(build, b"libvelkan_core.a"), b"-o", maker], check=True)
    made = subprocess.run([maker, fleet, str(count), "20240611"], check=True,
                          stdout=subprocess.PIPE).stdout.split(b"\n")[:-1]
    rng = random.Random(20240611)
    boundary = [0, 1, 1677, 1678, 1679, 1680, 2047, 2048, 2049, 3583, 3584, 3585, 4000]
    for i, made_path in enumerate(made):
        with open(made_path, "rb") as f:
            data = bytearray(f.read())
        os.unlink(made_path)
        if i % 3 == 1:  # damaged: bytes flipped where the settings lie, any layout
            for _ in range(rng.randint(1, 40)):
                data[rng.randint(1536, min(len(data), 2400) - 1)] ^= 1 << rng.randint(0, 7)
            data[1678] = (data[1678] & 0xF0) | (i // 3 % 16)
        elif i % 3 == 2 and i // 3 < len(boundary) * 4:  # other lengths
            length = boundary[i // 3 % len(boundary)] if i // 3 < len(boundary) else rng.randint(0, 4000)
            data = (data + bytes(rng.getrandbits(8) for _ in range(4000)))[:length]
        name = b"%05d_" % i + ODD[i % len(ODD)]
        where = long_dir(images, i) if i % 50 == 7 else images
        os.makedirs(where, exist_ok=True)
        paths.append(os.path.join(where, name + b".bin"))
        with open(paths[-1], "wb") as f:
            f.write(data)
    return paths, sample


# ---------------------------------------------------------------- runs

class Case:
    __slots__ = ("form", "argv", "stdin", "output")

    def __init__(self, form, argv, stdin=None, output=None):
        self.form, self.argv, self.stdin, self.output = form, argv, stdin, output


def run_one(build, case):
    argv = [os.path.join(build, os.fsencode(case.argv[0]))] + case.argv[1:]
    stdin = open(case.stdin, "rb") if case.stdin else subprocess.DEVNULL
    try:
        p = subprocess.run(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        result = [p.stdout, p.stderr, p.returncode, None]
    except subprocess.TimeoutExpired:
        result = [b"", b"(timed out)", -1, None]
    except FileNotFoundError:
        result = [b"", b"(no such program)", 127, None]
    finally:
        if case.stdin:
            stdin.close()
    if case.output:
        try:
            with open(case.output, "rb") as f:
                result[3] = f.read()
            os.unlink(case.output)
        except FileNotFoundError:
            result[3] = None
    return result


def run_both(a, b, case):
    ra = run_one(a, case)
    rb = run_one(b, case)
    if ra == rb:  # only what differs is kept
        return case, None, None
    return case, ra, rb


# ---------------------------------------------------------------- classes
# Each class turns the first build's result (out, err, status, file) into what
# the named change makes of it, given the case and the second build's result;
# a difference belongs to the classes whose changes together make the two equal.

C1 = re.compile(rb"\xc2([\x80-\x9f])")


def c1_escaping(case, r, other):
    def esc(t):
        return None if t is None else C1.sub(lambda m: b"\\xc2\\x%02x" % m.group(1)[0], t)
    # JSON and CSV keep exact names: only the text outputs and the messages
    # change, and only a stream the second build writes otherwise.
    out = r[0] if is_json_output(case) or r[0] == other[0] else esc(r[0])
    return [out, esc(r[1]) if r[1] != other[1] else r[1], r[2], r[3]]


def is_json_output(case):
    return "--json" in case.argv or case.argv[0] == "velkan-json" and "--settings" not in case.argv


NEW_OPTIONS = (b"--settings", b"--sql-schema", b"--table", b"--from-file")


def new_option(case, r, other):
    # A program or an option the first build does not have (velkan-merge;
    # --settings, --sql-schema, --table, --from-file): it says so and exits 2.
    m = re.match(rb"[a-z-]+: unknown option '([^']*)'\n", r[1])
    if r[1] == b"(no such program)" or r[2] == 2 and m and m.group(1) in NEW_OPTIONS:
        return list(other)
    return r


BIT_MEMBER = re.compile(rb'\n *"(?:offset|low_bit|high_bit)": [0-9]+,')


def diff_json_bits(case, r, other):
    # velkan-diff --json names each setting's offset and bits: the second
    # build's document without those members is the first build's.
    if case.argv[0] != "velkan-diff" or "--json" not in case.argv:
        return r
    if BIT_MEMBER.sub(b"", other[0]) == BIT_MEMBER.sub(b"", r[0]) and r[0] != other[0]:
        return [other[0], r[1], r[2], r[3]]
    return r


def diff_one_image(case, r, other):
    if case.argv[0] == "velkan-diff" and other[1].startswith(b"velkan-diff: one image given") \
            and other[1].endswith(r[1]) and r[2] == other[2]:
        return [r[0], other[1], r[2], r[3]]
    return r


UNESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|[0-7]{3}|[ntrabfve\\'\" ])")
SIMPLE = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"a": b"\a", b"b": b"\b", b"f": b"\f", b"v": b"\v",
          b"e": b"\x1b", b"\\": b"\\", b"'": b"'", b'"': b'"', b" ": b" "}


def unescape(t):
    def one(m):
        g = m.group(1)
        if g[:1] in (b"x", b"X"):
            return bytes([int(g[1:], 16)])
        if g[:1].isdigit():
            return bytes([int(g, 8) & 255])
        return SIMPLE[g]
    return UNESCAPE.sub(one, t)


def escaped_messages(program, line, needs=None):
    """A class whose change is that some messages of PROGRAM show text
    escaped that the first build printed as it was: the messages, unescaped,
    are the same, and every line of the second build's that the first build
    did not print matches LINE (and the case NEEDS)."""
    rx = re.compile(line)

    def change(case, r, other):
        if case.argv[0] != program or needs and not needs(case) or r[1] == other[1]:
            return r
        # Escaped text may be quoted "..." where the first build quoted '...'.
        def q(t):
            return t.replace(b'"', b"'")
        theirs = q(unescape(other[1]))
        if theirs != q(unescape(r[1])) and theirs != q(r[1]):
            return r
        old = set(r[1].split(b"\n"))
        if all(rx.search(t) for t in other[1].split(b"\n") if t not in old):
            return [r[0], other[1], r[2], r[3]]
        return r
    return change


def reworded(pattern, norm):
    """A class whose change is that the second build words some lines of
    standard error otherwise: the two are the same once NORM (a function of
    a line) has been applied to each line matching PATTERN."""
    rx = re.compile(pattern)

    def change(case, r, other):
        if r[1] == other[1]:
            return r
        def n(t):
            return b"\n".join(norm(x) if rx.search(x) else x for x in t.split(b"\n"))
        if n(r[1]) == n(other[1]):
            return [r[0], other[1], r[2], r[3]]
        return r
    return change


def uses_document(case):
    return any(x in ("--from-json", "--from-file") for x in case.argv)


RANGE_PREFIX = re.compile(rb"(?:[a-z0-9_]+=[^:\n]*: )?(\[[a-z0-9_]+\] [a-z0-9_]+: value .* is out of range)")


def document_key_equals(case, r, other):
    # A document's key that holds '=' is an unknown key, not an assignment of
    # what follows the first '=': the lines that say so take the place of
    # the first build's lines about that key.
    if case.argv[0] != "velkan-set" or "--from-json" not in case.argv:
        return r
    mine, theirs = r[1].split(b"\n"), other[1].split(b"\n")
    if len(mine) != len(theirs):
        return r
    out = []
    for m, t in zip(mine, theirs):
        k = re.search(rb"unknown key '([a-z0-9_]+)=([^']*)'", t)
        if m != t and k and (k.group(1) + b"=" + k.group(2) + b"=" in m or k.group(1) + b"=" + k.group(2) in m
                             or b"unknown key '" + k.group(1) + b"'" in m):
            m = t
        out.append(m)
    return [r[0], b"\n".join(out), r[2], r[3]] if out != mine else r


def usage_text(case, r, other):
    # A usage after a message lists the options the second build has.
    mine, theirs = r[1].split(b"\nusage: ", 1), other[1].split(b"\nusage: ", 1)
    if len(mine) == 2 and len(theirs) == 2 and mine[0] == theirs[0] and r[2] == other[2] == 2:
        return [r[0], other[1], r[2], r[3]]
    return r


def long_name_cut(case, r, other):
    # A name longer than 1,024 bytes, shown in pieces, no longer shows a
    # character that straddles the 1,024th byte as escaped bytes: each line
    # that differs is longer than that and the same once unescaped.
    def change(mine, theirs):
        a, b = mine.split(b"\n"), theirs.split(b"\n")
        if len(a) != len(b):
            return mine
        if all(x == y or len(x) > 1024 and unescape(x) == unescape(y) for x, y in zip(a, b)):
            return theirs
        return mine
    return [change(r[0], other[0]), change(r[1], other[1]), r[2], r[3]]


CLASSES = [
    ("new-option", new_option),
    ("usage-text", usage_text),
    ("c1-escaping", c1_escaping),
    ("long-name-cut", long_name_cut),
    ("diff-json-bits", diff_json_bits),
    ("diff-one-image", diff_one_image),
    ("set-document-text", escaped_messages("velkan-set", rb"", uses_document)),
    ("unwritable-directory", escaped_messages("velkan-set", rb"cannot create a file in|could not be")),
    ("set-range-prefix", reworded(RANGE_PREFIX, lambda x: RANGE_PREFIX.sub(rb"\1", x))),
    ("document-key-equals", document_key_equals),
]


def classify(case, ra, rb):
    """The classes that explain the difference, or that end in "unexpected",
    and the first build's result with the changes of those classes made."""
    used = []
    r = list(ra)
    for name, change in CLASSES:
        changed = change(case, r, rb)
        if changed != r:
            used.append(name)
            r = changed
            if r == list(rb):
                return used, r
    return used + ["unexpected"], r


# ---------------------------------------------------------------- cases

SMART_VALUES = ["0xf1,0x0c,0,0x32", "empty", "", "1,2,3", "256,0,0,0", "0,0,0,0", "255,255,255,255",
                "0x1,0x2,0x3,0x4,0x5", "a,b,c,d", "-1,0,0,0"]
EDGE_VALUES = ["0", "1", "2", "3", "7", "15", "16", "255", "256", "65535", "65536", "4294967295",
               "4294967296", "-1", "0x10", "0xFFFFFFFF", "abc", "", " 1", "1.5", "0b1", "01", "1e3",
               "odd\xc2\x9bvalue"]


def cases(work, paths, sample_path, keys):
    os.makedirs(os.path.join(work, b"out"), exist_ok=True)
    n = [0]

    def out():
        n[0] += 1
        return os.path.join(work, b"out", b"%06d.bin" % n[0])

    missing = os.path.join(work, b"images", b"missing.bin")
    # Missing images with long names too, that only the messages show.
    long_missing = [os.path.join(long_dir(os.path.join(work, b"images"), i), b"missing \xc2\x9b.bin")
                    for i in (7, 57, 107, 157, 207, 257, 307)]
    listed = paths[:5] + [missing] + paths[5:] + long_missing
    list0 = os.path.join(work, b"list0")
    with open(list0, "wb") as f:
        f.write(b"".join(p + b"\0" for p in listed))
    list1 = os.path.join(work, b"list")
    with open(list1, "wb") as f:
        f.write(b"".join(p + b"\n" for p in listed if b"\n" not in p))
    # Command lines stay under the system's limit: the first 400 images.
    some = listed[:400] + long_missing
    docs = os.path.join(work, b"docs")
    os.makedirs(docs)

    # Each image alone, and with the one before it.
    for i, p in enumerate(paths):
        prev = paths[i - 1] if i else sample_path
        yield Case("velkan text", ["velkan", p])
        yield Case("velkan-json document", ["velkan-json", p])
        yield Case("velkan-json --lines", ["velkan-json", "--lines", p])
        yield Case("velkan-json --settings", ["velkan-json", "--settings", p])
        yield Case("velkan-check text", ["velkan-check", p])
        yield Case("velkan-check --json", ["velkan-check", "--json", p])
        yield Case("velkan-check -q", ["velkan-check", "-q", p])
        yield Case("velkan-diff two images", ["velkan-diff", prev, p])
        yield Case("velkan-diff two --json", ["velkan-diff", "--json", prev, p])
        yield Case("velkan-diff two --bytes", ["velkan-diff", "--bytes", prev, p])
        yield Case("velkan-diff two --json --bytes", ["velkan-diff", "--json", "--bytes", prev, p])
        yield Case("velkan-diff two -q", ["velkan-diff", "-q", prev, p])
        if i % 5 == 0:  # velkan-set: a document of the image assigned to the sample
            doc = os.path.join(docs, b"%05d.json" % i)
            with open(doc, "wb") as f:
                f.write(subprocess.run([os.path.join(B, b"velkan-json"), p], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL).stdout)
            text = os.path.join(docs, b"%05d.txt" % i)
            with open(text, "wb") as f:
                f.write(subprocess.run([os.path.join(B, b"velkan-json"), b"--settings", p],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout)
            o = out()
            yield Case("velkan-set --from-json -f -o", ["velkan-set", "-f", sample_path, "--from-json", doc,
                                                        "-o", o], output=o)
            yield Case("velkan-set --from-json (dry run)", ["velkan-set", sample_path, "--from-json", doc])
            o = out()
            yield Case("velkan-set --from-json IMAGE -o", ["velkan-set", p, "--from-json", doc, "-o", o],
                       output=o)
            o = out()
            yield Case("velkan-set --from-file -f -o", ["velkan-set", "-f", sample_path, "--from-file", text,
                                                        "-o", o], output=o)
            yield Case("velkan-set IMAGE KEY=VALUE", ["velkan-set", p, "led_blink_rate=1"])
    yield Case("velkan-json - (standard input)", ["velkan-json", "-"], stdin=sample_path)
    yield Case("velkan-json --lines -", ["velkan-json", "--lines", "-"], stdin=sample_path)
    yield Case("velkan-check -", ["velkan-check", "-"], stdin=sample_path)
    yield Case("velkan-diff - IMAGE", ["velkan-diff", "-", paths[0]], stdin=sample_path)
    yield Case("velkan-diff one image", ["velkan-diff", sample_path])
    yield Case("velkan-diff one image", ["velkan-diff", "--json", sample_path])

    # Lists.
    for form, args in [("--files-from LIST -0", ["--files-from", list0, "-0"]),
                       ("--files-from LIST", ["--files-from", list1]),
                       ("IMAGE...", some)]:
        yield Case("velkan-json JSON Lines " + form, ["velkan-json"] + args)
        for csv in ("--csv", "--csv-descriptions"):
            yield Case("velkan-json %s %s" % (csv, form), ["velkan-json", csv] + args)
        yield Case("velkan-check text " + form, ["velkan-check"] + args)
        yield Case("velkan-check --json " + form, ["velkan-check", "--json"] + args)
        yield Case("velkan-check -q " + form, ["velkan-check", "-q"] + args)
        for opts in ([], ["--json"], ["--bytes"], ["--json", "--bytes"], ["-q"]):
            yield Case("velkan-diff tally %s%s" % (" ".join(opts) + " " if opts else "", form),
                       ["velkan-diff"] + opts + args)
            yield Case("velkan-diff --reference %s%s" % (" ".join(opts) + " " if opts else "", form),
                       ["velkan-diff", "--reference", sample_path] + opts + args)
    yield Case("velkan-json JSON Lines --files-from - -0", ["velkan-json", "--files-from", "-", "-0"],
               stdin=list0)
    yield Case("velkan-diff tally --files-from - -0", ["velkan-diff", "--files-from", "-", "-0"], stdin=list0)
    yield Case("velkan-check --files-from - -0", ["velkan-check", "--files-from", "-", "-0"], stdin=list0)

    # velkan-json's schema and settings forms.
    for args in ([], ["--csv"], ["--csv-descriptions"], ["--table", "fleet_2"], ["--table", "bad-name"],
                 ["--csv-descriptions", "--table", "t"]):
        yield Case("velkan-json --sql-schema", ["velkan-json", "--sql-schema"] + args)
    yield Case("velkan-json --settings", ["velkan-json", "--settings", sample_path, paths[0]])

    # velkan-set: the keys, every key described, and assignments of edge values.
    yield Case("velkan-set --keys", ["velkan-set", "--keys"])
    for key in keys:
        yield Case("velkan-set --describe", ["velkan-set", "--describe", key])
        yield Case("velkan-set --describe IMAGE", ["velkan-set", "--describe", sample_path, key])
        for value in (SMART_VALUES if key.startswith("smart_") else EDGE_VALUES):
            yield Case("velkan-set KEY=VALUE (dry run)", ["velkan-set", sample_path, "%s=%s" % (key, value)])
            o = out()
            yield Case("velkan-set KEY=VALUE -o", ["velkan-set", sample_path, "%s=%s" % (key, value), "-o", o],
                       output=o)
        o = out()
        yield Case("velkan-set --new 2048 KEY=1 -o", ["velkan-set", "--new", "2048", key + "=1", "-o", o],
                   output=o)
    yield Case("velkan-set --describe", ["velkan-set", "--describe", "no_such_key"])
    yield Case("velkan-set --describe", ["velkan-set", "--describe"])
    odd_out = os.path.join(work, b"odd \xc2\x9b\n\xff.bin")
    for form, argv, o in [
            ("velkan-set misc", ["velkan-set", sample_path, "no_such_key=1"], None),
            ("velkan-set misc", ["velkan-set", sample_path, "led_blink_rate"], None),
            ("velkan-set misc", ["velkan-set", sample_path, "led_blink_rate=1", "led_blink_rate=2"], None),
            ("velkan-set misc", ["velkan-set", "-q", sample_path, "led_blink_rate=1", "-o", odd_out], odd_out),
            ("velkan-set misc", ["velkan-set", paths[0]], None),
            ("velkan-set misc", ["velkan-set", "--new", "1000", "led_blink_rate=1"], None),
            ("velkan-set misc", ["velkan-set", "-f", "--new", "1000", "led_blink_rate=1"], None),
            ("velkan-set misc", ["velkan-set", "-", "led_blink_rate=1", "-o", "-"], None),
            ("velkan-set misc", ["velkan-set", missing, "led_blink_rate=1"], None),
            ("velkan-set unwritable directory", ["velkan-set", sample_path, "led_blink_rate=1", "-o",
                                                 os.path.join(work, b"no dir \xc2\x9b", b"out.bin")], None),
            ("velkan-set unwritable directory", ["velkan-set", sample_path, "led_blink_rate=1", "-o",
                                                 os.path.join(sample_path, b"out.bin")], None),
            ("velkan-set unwritable directory", ["velkan-set", sample_path, "led_blink_rate=1", "-o",
                                                 os.path.join(work, b"no\ndir\xff\t", b"out.bin")], None)]:
        yield Case(form, argv, stdin=sample_path if "-" in argv else None, output=o)

    # velkan-set documents that are wrong in one way each.
    head = b'{"format_version":1,"bytes_read":3584,"sections":[{"key":"led","settings":[{"key":'
    bad = [b'{"format_version":1,"file":{"a":\n"velkan-set: forged line"}}',
           b'{"format_version":1,"file":"forged\nvelkan-set: line","bytes_read":3584}',
           b'{"format_version":1,"file":"c1 \xc2\x9b name","bytes_read":2048}',
           head + b'"led=x","value":1}]}]}', head + b'"led_blink_rate=1","raw":1}]}]}',
           head + b'"led_blink_rate","raw":"1\\u009b"}]}]}', head + b'"led_blink_rate","raw":"1\xc2\x9b"}]}]}',
           head + b'"led_blink_rate","raw":"1\\n2"}]}]}', head + b'"led_blink_rate","raw":99999}]}]}',
           head + b'"led_blink_rate","value":"x\xc2\x9by\\u0007"}]}]}', head + b'"no\xc2\x9bkey","raw":1}]}]}',
           b'{"format_version":2}', b'{"format_version":"1\\n"}', b'[]', b'', b'{', b'{"format_version":1}',
           b'{"format_version":1,"bytes_read":"\\n2048"}',
           b'{"format_version":1,"bytes_read":3584,"smart":{"default":false,"attributes":[{"index":0,'
           b'"attribute":"\xc2\x9b","internal_id":1,"threshold":1,"flag":1}]}}']
    for i, text in enumerate(bad):
        doc = os.path.join(docs, b"bad%02d.json" % i)
        with open(doc, "wb") as f:
            f.write(text)
        yield Case("velkan-set --from-json (bad document)", ["velkan-set", sample_path, "--from-json", doc])
    for i, text in enumerate([b"led_blink_rate=1\nno_such=2\n", b"a=b=c\n", b"led_blink_rate=\xc2\x9b\n",
                              b"garbage\n", b"led_blink_rate=99\n"]):
        doc = os.path.join(docs, b"bad%02d.txt" % i)
        with open(doc, "wb") as f:
            f.write(text)
        yield Case("velkan-set --from-file (bad text)", ["velkan-set", sample_path, "--from-file", doc])
    # velkan-merge: new.
    yield Case("velkan-merge", ["velkan-merge", "--help"])


B = None


def main():
    global B
    ap = argparse.ArgumentParser()
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("count", nargs="?", type=int, default=3000)
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show", type=int, default=3)
    opts = ap.parse_args()
    names = [n for n, _ in CLASSES]
    for e in opts.expect:
        for x in e.split(","):
            if x not in names:
                sys.exit("unknown class %s: the classes are %s" % (x, ", ".join(names)))
    expected = {x for e in opts.expect for x in e.split(",")}
    a, b = os.fsencode(os.path.abspath(opts.a)), os.fsencode(os.path.abspath(opts.b))
    B = b
    source = os.fsencode(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with tempfile.TemporaryDirectory() as work:
        work = os.fsencode(work)
        paths, _ = make_images(source, b, work, opts.count)
        sample_path = paths[[os.path.basename(p) for p in paths].index(b"golden_sample.bin")]
        keys = subprocess.run([os.path.join(b, b"velkan-set"), "--keys"], stdout=subprocess.PIPE,
                              check=True).stdout.decode().split()
        keys = [k for k in keys if re.fullmatch(r"[a-z0-9_]+", k) and "_" in k]
        forms, order = {}, []
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            futures = [pool.submit(run_both, a, b, c) for c in cases(work, paths, sample_path, keys)]
            for fut in futures:
                case, ra, rb = fut.result()
                if case.form not in forms:
                    forms[case.form] = [0, 0, {}, []]
                    order.append(case.form)
                f = forms[case.form]
                f[0] += 1
                if ra is not None:
                    f[1] += 1
                    used, changed = classify(case, ra, rb)
                    cls = "+".join(used)
                    if used[-1] == "unexpected":  # shown where the classes do not explain it
                        ra = changed
                    f[2][cls] = f[2].get(cls, 0) + 1
                    f[3].append((cls, case, ra, rb))
    failing = 0
    width = max(len(x) for x in order)
    for form in order:
        runs, differ, classes, _ = forms[form]
        text = "same" if not differ else "%d differ (%s)" % (
            differ, ", ".join("%s %d" % kv for kv in sorted(classes.items())))
        print("%-*s %6d runs: %s" % (width, form, runs, text))
        for cls, count in classes.items():
            if not set(cls.split("+")) <= expected:
                failing += count
    print()
    for form in order:
        shown = {}
        for cls, case, ra, rb in forms[form][3]:
            if shown.get(cls, 0) >= opts.show:
                continue
            shown[cls] = shown.get(cls, 0) + 1
            show_difference(form, cls, case, ra, rb)
    total = sum(f[1] for f in forms.values())
    print("%d runs, %d differ, %d of them not expected" % (sum(f[0] for f in forms.values()), total, failing))
    return 1 if failing else 0


def quote(argv):
    def q(x):
        x = os.fsencode(x) if isinstance(x, str) else x
        s = repr(x)[2:-1]
        return s if re.fullmatch(r"[\w./=,:+-]+", s) else "'" + s + "'"
    return " ".join(q(x) for x in argv)


def show_difference(form, cls, case, ra, rb):
    print("[%s] %s: %s%s" % (cls, form, quote(case.argv), " <" + quote([case.stdin]) if case.stdin else ""))
    for what, i in (("status", 2), ("stdout", 0), ("stderr", 1), ("file", 3)):
        if ra[i] == rb[i]:
            continue
        if i == 2:
            print("  status: %s -> %s" % (ra[2], rb[2]))
            continue
        la = (ra[i] or b"").split(b"\n")
        lb = (rb[i] or b"").split(b"\n")
        k = next((j for j in range(min(len(la), len(lb))) if la[j] != lb[j]), min(len(la), len(lb)))
        # Long lines are shown from a little before where they differ.
        at = 0
        if k < min(len(la), len(lb)):
            at = next((j for j in range(min(len(la[k]), len(lb[k]))) if la[k][j] != lb[k][j]),
                      min(len(la[k]), len(lb[k])))
            at = max(0, at - 60)
        print("  %s, line %d%s:" % (what, k + 1, ", from byte %d" % at if at else ""))
        for line in la[k:k + 3]:
            print("    A " + repr(line[at:])[2:-1][:300])
        for line in lb[k:k + 3]:
            print("    B " + repr(line[at:])[2:-1][:300])
    print()


if __name__ == "__main__":
    sys.exit(main())
