#!/usr/bin/python3
"""Validates the programs' JSON documents against the schemas in schema/.

Three sets of documents:

- the fuzz corpus and the sample image, each alone and all together, under
  names that JSON escapes: velkan-json's documents (indented and JSON
  Lines, full and compact, and of images of every layout with every bit
  set), its catalogue, velkan-diff's comparison of every pair and of two
  directories of them, its tally and its
  comparison with each image as the reference, velkan-check's document,
  velkan-merge's document of every three images of 3584 bytes, and
  velkan-set's JSON Lines journal of a list of them all, shown and written;
  and velkan-json's documents, full and compact, and velkan-set's journal
  with each document's host named, as velkan-fleet gathers them;
- every document the test suite makes: the suite (velkan_tests) is run with
  VELKAN_TEST_DOCUMENTS set, which keeps what each program it runs writes
  (tests/process.cpp), and each run that wrote JSON is validated. A run that
  ended in trouble (status 2) may have been cut off on purpose, as by a
  write that fails: what does not parse there is counted, not validated;
- documents broken on purpose, one fault each, made from valid ones: each
  must fail its schema, so that the check can fail.

The schemas themselves must be valid draft 2020-12 schemas, and a $defs
entry of the same name must be the same in every schema that has it. The
compact schema's settings must be the catalogue's: every key with the most
its field holds, and the keys of each layout.

Runs with Debian's python3-jsonschema (python3 from /usr/bin).
Usage: validate.py SCHEMA_DIR PROGRAM_DIR SOURCE_DIR WORK_DIR [VELKAN_TESTS]
"""

import copy
import itertools
import json
import multiprocessing
import os
import shutil
import subprocess
import sys

import jsonschema

SCHEMAS = {
    "json": "velkan-json.schema.json",
    "compact": "velkan-json-compact.schema.json",
    "catalogue": "velkan-json-catalogue.schema.json",
    "diff": "velkan-diff.schema.json",
    "tally": "velkan-diff-tally.schema.json",
    "reference": "velkan-diff-reference.schema.json",
    "check": "velkan-check.schema.json",
    "merge": "velkan-merge.schema.json",
    "set": "velkan-set.schema.json",
}

problems = []


def load_validators(schema_dir):
    validators = {}
    defs = {}
    for form, name in SCHEMAS.items():
        with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        if schema.get("$schema") != "https://json-schema.org/draft/2020-12/schema":
            problems.append(f"{name}: not a draft 2020-12 schema")
        validators[form] = jsonschema.Draft202012Validator(schema)
        for key, value in schema.get("$defs", {}).items():
            defs.setdefault(key, []).append((name, value))
    for key, uses in defs.items():
        if any(value != uses[0][1] for _, value in uses):
            problems.append(f"$defs/{key} differs between {', '.join(name for name, _ in uses)}")
    return validators


def errors(validator, document):
    return sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))


def what_is_wrong(validators, form, document, where):
    """The first few errors of the document, as lines to print."""
    return [f"{where}: {SCHEMAS[form]}: at {e.json_path}: {e.message[:300]}"
            for e in errors(validators[form], document)[:3]]


# Each process of the pool validates with validators of its own.
pool_validators = None


def start_worker(schema_dir):
    global pool_validators
    pool_validators = load_validators(schema_dir)


def check_one(item):
    return what_is_wrong(pool_validators, *item)


def validate_all(schema_dir, documents):
    """Validates the documents in as many processes as there are processors;
    returns how many are valid."""
    with multiprocessing.Pool(os.cpu_count(), start_worker, (schema_dir,)) as pool:
        results = pool.map(check_one, documents, chunksize=4)
    for found in results:
        problems.extend(found)
    return sum(1 for found in results if not found)


def diff_form(document):
    if "reference" in document:
        return "reference"
    return "tally" if "images" in document else "diff"


def run(argv, statuses=(0, 1)):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode not in statuses:
        raise SystemExit(f"{' '.join(argv)}: status {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def corpus_documents(programs, source, work):
    """(form, document, where) for the corpus and the sample image."""
    corpus = os.path.join(source, "tests", "fuzz", "corpus")
    images = [os.path.join(source, "examples", "sample_cdu.bin")] + sorted(
        os.path.join(corpus, n) for n in os.listdir(corpus))
    # The same images under names that JSON escapes or that are not UTF-8.
    named = os.path.join(work, "named").encode()
    os.makedirs(named)
    for i, name in enumerate([b'quote" backslash\\ tab\t.bin', b"\x01control\x7f.bin", b"\xff\xfe.bin",
                              "\u00fcml\u00e4ut \u2603.bin".encode()]):
        path = os.path.join(named, name)
        shutil.copyfile(images[i % len(images)], path)
        images.append(path)
    prog = {name: os.path.join(programs, name)
            for name in ("velkan-json", "velkan-diff", "velkan-check", "velkan-merge", "velkan-set")}
    out = []

    def documents(form, argv, lines=False, statuses=(0, 1)):
        text = run(argv, statuses)
        where = " ".join(os.fsdecode(a) for a in argv[:4]) + (" ..." if len(argv) > 4 else "")
        for line in (text.splitlines() if lines else [text]):
            out.append((form, json.loads(line), where))

    for image in images:
        documents("json", [prog["velkan-json"], image])
        documents("check", [prog["velkan-check"], "--json", image])
    documents("json", [prog["velkan-json"], "--lines"] + images, lines=True)
    for image in images:
        documents("compact", [prog["velkan-json"], "--compact", image])
    documents("compact", [prog["velkan-json"], "--compact"] + images, lines=True)
    # Every layout with every bit set, SMART entries and reserved bits.
    for layout in (0, 1, 2, 15):
        path = os.path.join(work, f"ones-{layout}.bin")
        with open(path, "wb") as f:
            f.write(b"\xff" * 1678 + bytes([0xF0 | layout]) + b"\xff" * (3584 - 1679))
        documents("compact", [prog["velkan-json"], "--compact", "--lines", path], lines=True)
    documents("catalogue", [prog["velkan-json"], "--catalogue"])
    documents("catalogue", [prog["velkan-json"], "--catalogue", "--lines"], lines=True)
    documents("check", [prog["velkan-check"], "--json"] + images)
    for a, b in itertools.product(images[:9], repeat=2):
        documents("diff", [prog["velkan-diff"], "--json", a, b])
    # Two directories: the corpus, and its images under the same names with
    # each one's neighbour's bytes, one of them left out and one added.
    dir_a, dir_b = os.path.join(work, "dir-a"), os.path.join(work, "dir-b")
    os.makedirs(dir_a)
    os.makedirs(dir_b)
    for i, image in enumerate(images[:9]):
        shutil.copyfile(image, os.path.join(dir_a, os.path.basename(image)))
        if i > 0:
            shutil.copyfile(images[(i + 1) % 9], os.path.join(dir_b, os.path.basename(image)))
    shutil.copyfile(images[0], os.path.join(dir_b, "only in b.bin"))
    for options in ([], ["--bytes"]):
        documents("diff", [prog["velkan-diff"], "--json"] + options + [dir_a, dir_b])
    documents("diff", [prog["velkan-diff"], "--json", dir_a, dir_a])
    documents("tally", [prog["velkan-diff"], "--json"] + images)
    documents("tally", [prog["velkan-diff"], "--json"] + images[:3])
    documents("tally", [prog["velkan-diff"], "--json", images[0], images[0], images[0]])
    for reference in images[:9]:
        documents("reference", [prog["velkan-diff"], "--json", "--reference", reference] + images)
    # Merges, clean and in conflict, of the images of one length.
    merged = os.path.join(work, "merged.bin")
    full = [image for image in images if os.path.getsize(image) == 3584]
    for triple in itertools.permutations(full[:5], 3):
        documents("merge", [prog["velkan-merge"], "--json", "-o", merged] + list(triple))
    for image in full[:3]:
        documents("merge", [prog["velkan-merge"], "--json", "-o", merged, image, image, full[3]])
    # A list edited: shown, then written to a directory, with a setting only
    # one layout has left out, and refused for it.
    written = os.path.join(work, "set-out")
    os.makedirs(written)
    edit = ["led_blink_rate=250ms", "auto_partial_to_slumber_timer_ps0=2ms"]
    documents("set", [prog["velkan-set"], "--json", "--files-from", os.devnull] + images + edit, lines=True, statuses=(0, 2))
    documents("set", [prog["velkan-set"], "--json", "--skip-absent", "--output-dir", written] + images + edit,
              lines=True, statuses=(0, 2))
    # As velkan-fleet gathers them from the hosts' own images: each document
    # with its host named, by velkan-fleet-blocks from a try framed as the
    # job on the host frames it.
    fleet = os.path.join(work, "fleet")
    os.makedirs(fleet)
    for form, tool, argv in (
            ("json", "json", [prog["velkan-json"], "--lines"] + images),
            ("compact", "json", [prog["velkan-json"], "--compact"] + images),
            ("set", "set", [prog["velkan-set"], "--json", "--files-from", os.devnull] + images + edit)):
        with open(os.path.join(fleet, "try.0"), "wb") as f:
            f.write(b"\x1eB 1\n" + run(argv, statuses=(0, 2)) + b"\x1eE 1 0\n")
        documents(form, [os.path.join(programs, "velkan-fleet-blocks"), "remote", tool, 'u@h"1', "-", fleet, "0"],
                  lines=True)
    return out


def options_of(args):
    """The arguments before "--"."""
    return args[:args.index("--")] if "--" in args else args


def suite_documents(velkan_tests, work):
    """(form, document, where) for every run of the suite that wrote JSON,
    and the number of runs in trouble whose output was cut off."""
    kept = os.path.join(work, "suite")
    os.makedirs(kept)
    env = dict(os.environ, VELKAN_TEST_DOCUMENTS=kept)
    done = subprocess.run([velkan_tests, "--gtest_brief=1"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        problems.append("the test suite failed while its documents were kept:\n" +
                        done.stdout.decode(errors="replace")[-3000:])
    out = []
    cut_off = 0
    for name in sorted(n[:-5] for n in os.listdir(kept) if n.endswith(".args")):
        with open(os.path.join(kept, name + ".args"), "rb") as f:
            args = f.read().split(b"\0")[:-1]
        with open(os.path.join(kept, name + ".status")) as f:
            status = int(f.read())
        with open(os.path.join(kept, name + ".out"), "rb") as f:
            text = f.read()
        program = os.path.basename(args[0]).decode()
        options = {a.decode(errors="replace") for a in options_of(args[1:])}
        if options & {"--help", "--version"} or not text:
            continue
        if program == "velkan-json" and not options & {"--csv", "--csv-descriptions", "--sql-schema", "--settings"}:
            form, pieces = "json", [text]
            if "--compact" in options:
                form = "compact"
            elif "--catalogue" in options:
                form = "catalogue"
            try:
                json.loads(text)
            except ValueError:
                pieces = text.splitlines()  # JSON Lines
        elif program in ("velkan-diff", "velkan-check", "velkan-merge") and "--json" in options:
            form, pieces = program[len("velkan-"):], [text]
        elif program == "velkan-set" and "--json" in options:
            form, pieces = "set", text.splitlines()
        else:
            continue
        where = f"suite run {name}: " + " ".join(a.decode(errors="replace") for a in args)[:200]
        for piece in pieces:
            try:
                document = json.loads(piece)
            except ValueError:
                if status == 2:
                    cut_off += 1
                else:
                    problems.append(f"{where}: status {status} and its output is not JSON")
                continue
            out.append((diff_form(document) if form == "diff" else form, document, where))
    return out, cut_off


def first(documents, form, test=lambda d: True):
    return copy.deepcopy(next(d for f, d, _ in documents if f == form and test(d)))


def setting(document, key):
    return next(s for section in document["sections"] for s in section["settings"] if s["key"] == key)


def broken_documents(documents):
    """(form, what is wrong, document) for documents with one fault each."""
    sample = first(documents, "json", lambda d: d["file"].endswith("sample_cdu.bin") and d["smart"]["attributes"])
    pair = first(documents, "diff", lambda d: "pairs" not in d and d["differences"] and d["smart"])
    directories = first(documents, "diff", lambda d: "pairs" in d and any(p["differences"] for p in d["pairs"]))
    tally = first(documents, "tally", lambda d: d["differences"] and d["smart"] and d["bytes_read"])
    reference = first(documents, "reference", lambda d: any(i["differences"] for i in d["images"]))
    compact = first(documents, "compact", lambda d: d["layout"] == 1 and d["smart"] and d["reserved"])
    compact_2 = first(documents, "compact", lambda d: d["layout"] == 2)
    catalogue = first(documents, "catalogue")
    clean = first(documents, "merge", lambda d: d["clean"] and any(c["part"] == "setting" for c in d["changes"])
                  and any(c["part"] == "smart" for c in d["changes"]))
    conflicted = first(documents, "merge", lambda d: not d["clean"] and d["conflicts"][0]["part"] == "setting")
    edited = first(documents, "set", lambda d: d["outcome"] == "would change")
    refused = first(documents, "set", lambda d: d["outcome"] == "refused")
    check = first(documents, "check", lambda d: any(
        {f["kind"] for f in i["findings"]} >= {"length", "reserved_bits", "undefined_value"} for i in d["images"]))

    def changed(base, change):
        document = copy.deepcopy(base)
        change(document)
        return document

    def findings(document, kind):
        return [f for i in document["images"] for f in i["findings"] if f["kind"] == kind]

    def put(target, key, value):
        target[key] = value

    def catalogue_setting(document, key):
        return next(s for s in document["settings"] if s["key"] == key)

    return [
        ("json", "format 2", changed(sample, lambda d: put(d, "format_version", 2))),
        ("json", "a member no format has", changed(sample, lambda d: put(setting(d, "led_blink_rate"), "unit", "ms"))),
        ("json", "a setting without raw", changed(sample, lambda d: setting(d, "led_blink_rate").pop("raw"))),
        ("json", "a host of no name", changed(sample, lambda d: put(d, "host", ""))),
        ("compact", "a host that is no name", changed(compact, lambda d: put(d, "host", 1))),
        ("set", "a host of no name", changed(edited, lambda d: put(d, "host", ""))),
        ("json", "a kind no setting has", changed(sample, lambda d: put(setting(d, "led_blink_rate"), "kind", "flag"))),
        ("json", "a numeric setting with a description",
         changed(sample, lambda d: put(setting(d, "average_power_level"), "description", "80 %"))),
        ("json", "an offset past the image", changed(sample, lambda d: put(setting(d, "led_blink_rate"), "offset", 3584))),
        ("json", "a section title that is not its key's",
         changed(sample, lambda d: put(d["sections"][0], "title", "LED Settings"))),
        ("json", "a group outside the temperature sensors",
         changed(sample, lambda d: put(setting(d, "led_blink_rate"), "group", "Sensor 1"))),
        ("json", "no load messages for a short image", changed(sample, lambda d: put(d, "bytes_read", 1700))),
        ("json", "a default SMART table with entries", changed(sample, lambda d: put(d["smart"], "default", True))),
        ("json", "a SMART entry of zeros", changed(sample, lambda d: d["smart"]["attributes"][0].update(
            attribute=0, internal_id=0, threshold=0, flag=0))),
        ("json", "a description with a quote",
         changed(sample, lambda d: put(setting(d, "led_blink_rate"), "description", 'say "500ms"'))),
        ("compact", "format 2", changed(compact, lambda d: put(d, "format_version", 2))),
        ("compact", "a member no format has", changed(compact, lambda d: put(d, "messages", []))),
        ("compact", "no reserved bits", changed(compact, lambda d: d.pop("reserved"))),
        ("compact", "layout 3", changed(compact, lambda d: put(d, "layout", 3))),
        ("compact", "a key no setting has", changed(compact, lambda d: put(d["settings"], "led_blink", 1))),
        ("compact", "a value past its field", changed(compact, lambda d: put(d["settings"], "led_blink_rate", 4))),
        ("compact", "a negative count", changed(compact, lambda d: put(d["settings"], "max_lba_count_512", -1))),
        ("compact", "a description for a value",
         changed(compact, lambda d: put(d["settings"], "led_blink_rate", "500ms"))),
        ("compact", "a setting of layout 1 missing", changed(compact, lambda d: d["settings"].pop("ps1_support"))),
        ("compact", "a setting of layout 1 in layout 2",
         changed(compact_2, lambda d: put(d["settings"], "ps1_support", 1))),
        ("compact", "a SMART entry of zeros", changed(compact, lambda d: put(d["smart"], 0, [d["smart"][0][0], 0, 0, 0, 0]))),
        ("compact", "a SMART entry of four", changed(compact, lambda d: d["smart"][0].pop())),
        ("compact", "a SMART index past the table", changed(compact, lambda d: d["smart"][0].__setitem__(0, 30))),
        ("compact", "reserved bits of none", changed(compact, lambda d: put(d["reserved"][0], "bits", 0))),
        ("compact", "reserved bits past the image", changed(compact, lambda d: put(d["reserved"][0], "offset", 3584))),
        ("catalogue", "format 2", changed(catalogue, lambda d: put(d, "format_version", 2))),
        ("catalogue", "a numeric setting with descriptions",
         changed(catalogue, lambda d: put(catalogue_setting(d, "average_power_level"), "descriptions",
                                          [{"value": 0, "text": "off"}]))),
        ("catalogue", "an enumerated setting with a range",
         changed(catalogue, lambda d: put(catalogue_setting(d, "led_blink_rate"), "range", {"low": 0, "high": 3}))),
        ("catalogue", "a group key outside a group",
         changed(catalogue, lambda d: put(catalogue_setting(d, "led_blink_rate"), "group_key", "sensor_1"))),
        ("catalogue", "layout 3", changed(catalogue, lambda d: put(catalogue_setting(d, "led_blink_rate"), "layouts", [3]))),
        ("catalogue", "a field of 33 bits",
         changed(catalogue, lambda d: put(catalogue_setting(d, "max_lba_count_512"), "bit_count", 33))),
        ("catalogue", "a setting without its place", changed(catalogue, lambda d: d["settings"][0].pop("place"))),
        ("diff", "a difference that neither image has",
         changed(pair, lambda d: d["differences"][0].update(a=None, b=None))),
        ("diff", "a side without its description", changed(pair, lambda d: d["differences"][0]["a"].pop("description"))),
        ("diff", "a SMART index past the table", changed(pair, lambda d: put(d["smart"][0], "index", 30))),
        ("diff", "format 1", changed(pair, lambda d: put(d, "format_version", 1))),
        ("diff", "a pair without its name", changed(directories, lambda d: d["pairs"][0].pop("name"))),
        ("diff", "a directory named as a file", changed(directories, lambda d: put(d, "a", d["pairs"][0]["a"]))),
        ("diff", "a name only in a that is a number", changed(directories, lambda d: put(d, "only_in_a", [1]))),
        ("diff", "a pair with a format version",
         changed(directories, lambda d: put(d["pairs"][0], "format_version", 2))),
        ("diff", "a difference without its offset", changed(pair, lambda d: d["differences"][0].pop("offset"))),
        ("diff", "a low bit past its byte", changed(pair, lambda d: put(d["differences"][0], "low_bit", 8))),
        ("tally", "a setting with one value", changed(tally, lambda d: d["differences"][0]["values"].pop())),
        ("tally", "eleven images named for a value",
         changed(tally, lambda d: put(d["differences"][0]["values"][0], "images", list(range(11))))),
        ("tally", "one distinct number of bytes read", changed(tally, lambda d: d["bytes_read"].__delitem__(slice(1, None)))),
        ("tally", "a setting without its high bit", changed(tally, lambda d: d["differences"][0].pop("high_bit"))),
        ("reference", "an image without its SMART entries", changed(reference, lambda d: d["images"][0].pop("smart"))),
        ("reference", "an offset past the image", changed(reference, lambda d: put(
            next(i for i in d["images"] if i["differences"])["differences"][0], "offset", 3584))),
        ("check", "a kind of finding no version writes",
         changed(check, lambda d: put(findings(d, "undefined_value")[0], "kind", "range"))),
        ("check", "a length finding with an offset", changed(check, lambda d: put(findings(d, "length")[0], "offset", 0))),
        ("check", "reserved bits of a setting",
         changed(check, lambda d: put(findings(d, "reserved_bits")[0], "key", "led_blink_rate"))),
        ("check", "an image without its length", changed(check, lambda d: d["images"][0].pop("length"))),
        ("merge", "format 2", changed(clean, lambda d: put(d, "format_version", 2))),
        ("merge", "a clean merge with a conflict", changed(clean, lambda d: put(d, "conflicts", conflicted["conflicts"]))),
        ("merge", "a conflict written", changed(conflicted, lambda d: put(d, "written", True))),
        ("merge", "a source no merge has", changed(clean, lambda d: put(d["changes"][0], "from", "base"))),
        ("merge", "a SMART entry with a description", changed(clean, lambda d: put(
            next(c for c in d["changes"] if c["part"] == "smart")["merged"], "description", "Power-On Hours"))),
        ("merge", "a setting without its section", changed(clean, lambda d: put(
            next(c for c in d["changes"] if c["part"] == "setting"), "section_key", None))),
        ("merge", "a conflict of both sides with a finding",
         changed(conflicted, lambda d: put(d["conflicts"][0], "finding", "value 3 is not defined"))),
        ("merge", "a conflict without its message", changed(conflicted, lambda d: d["conflicts"][0].pop("message"))),
        ("set", "an outcome no version writes", changed(edited, lambda d: put(d, "outcome", "skipped"))),
        ("set", "a change without its old side", changed(edited, lambda d: d["changes"][0].pop("old"))),
        ("set", "a change of nothing to nothing", changed(edited, lambda d: d["changes"][0].update(old=None, new=None))),
        ("set", "a change shown with no change", changed(edited, lambda d: put(d, "changes", []))),
        ("set", "a refusal without its message", changed(refused, lambda d: put(d, "messages", []))),
        ("set", "a raw value past 32 bits", changed(edited, lambda d: put(d["changes"][0]["new"], "raw", 2 ** 32))),
    ]


def compact_schema_follows(schema_dir, catalogue):
    """What the compact schema says of the settings that the catalogue does
    not: every key, the most its field holds, and the keys of each layout."""
    with open(os.path.join(schema_dir, SCHEMAS["compact"]), encoding="utf-8") as f:
        schema = json.load(f)
    found = []
    settings = catalogue["settings"]
    maxima = {s["key"]: (1 << s["bit_count"]) - 1 for s in settings}
    properties = schema["properties"]["settings"]["properties"]
    if {k: p["maximum"] for k, p in properties.items()} != maxima:
        found.append(f"{SCHEMAS['compact']}: the settings are not the catalogue's keys with their fields' maxima")
    for rule in schema["allOf"]:
        layout = rule["if"]["properties"]["layout"]["const"]
        keys = [s["key"] for s in settings if layout in s["layouts"]]
        then = rule["then"]["properties"]["settings"]
        if then["required"] != keys or then["propertyNames"]["enum"] != keys:
            found.append(f"{SCHEMAS['compact']}: the settings of layout {layout} are not the catalogue's")
    return found


def main():
    if len(sys.argv) not in (5, 6):
        raise SystemExit(__doc__)
    schema_dir, programs, source, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    validators = load_validators(schema_dir)

    documents = corpus_documents(programs, source, work)
    cut_off = 0
    if len(sys.argv) == 6:
        suite, cut_off = suite_documents(sys.argv[5], work)
        documents += suite
    # Each distinct document is validated once: the suite makes many alike.
    distinct = {}
    for form, document, where in documents:
        distinct.setdefault((form, json.dumps(document, sort_keys=True)), (form, document, where))
    valid = validate_all(schema_dir, list(distinct.values()))
    by_form = {form: sum(1 for f, _, _ in distinct.values() if f == form) for form in SCHEMAS}

    problems.extend(compact_schema_follows(schema_dir, first(documents, "catalogue")))
    broken = broken_documents(documents)
    rejected = 0
    for form, what, document in broken:
        if errors(validators[form], document):
            rejected += 1
        else:
            problems.append(f"{SCHEMAS[form]} takes a document with {what}")

    for problem in problems[:50]:
        print(problem)
    print(f"{valid} of {len(distinct)} distinct documents ({len(documents)} in all) valid against their schemas "
          f"({', '.join(f'{n} {form}' for form, n in by_form.items())}); "
          f"{cut_off} cut off in trouble; {rejected} of {len(broken)} broken documents rejected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
