#!/usr/bin/env python3
"""velkan-json --csv over a fleet, read as its users read it.

Makes a fleet of images - every layout and length, settings changed with
velkan-set, SMART entries set, names that hold blanks, commas, quotes, line
ends and bytes that are not UTF-8, and one path that cannot be read - and
writes it as CSV (with and without descriptions) and as JSON Lines from the
same NUL-separated list. Then:

- Python's csv module reads the tables back: every cell equals the JSON
  document of its image (the value, the description, empty where the
  document has no such setting, the SMART entry's bytes or "empty"), and the
  file cell is the path byte for byte;
- sqlite3 imports both tables (.import --csv), and for every column the
  number of images per value, from a GROUP BY, equals velkan-diff's tally
  of the same list.

Usage: csv_fleet.py VELKAN_JSON VELKAN_DIFF VELKAN_SET SQLITE3 SOURCE_DIR WORK_DIR
"""

import csv
import io
import json
import os
import shutil
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(argv, status=(0,), **kwargs):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if done.returncode not in status:
        raise SystemExit(f"{argv[0]} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


def make_fleet(velkan_set, source, work):
    """The images, by path as bytes, in list order."""
    fleet = os.path.join(work, "fleet").encode()
    os.makedirs(fleet)
    corpus = os.path.join(source, "tests", "fuzz", "corpus")
    bases = [os.path.join(source, "examples", "sample_cdu.bin")] + sorted(
        os.path.join(corpus, name) for name in os.listdir(corpus))
    names = [b"drive 07, bay 2.bin", b'say "cheese".bin', b"two\nlines.bin", b"cr\r.bin",
             b"\xff\xfe not utf-8.bin", "\u00fcml\u00e4ut.bin".encode(), b"=1+1.bin", b"tab\t.bin"]
    # velkan-set's changes, to copies of the sample image; forced, since some
    # make what velkan-check finds (a layout's values, a value out of range).
    changes = [
        [],
        ["led_blink_rate=250ms"],
        ["led_blink_rate=250ms", "sensor_2_device_id=Disabled"],
        ["smart_05=0xc7,0x0d,0,0x32", "smart_00=empty"],
        ["max_lba_count_512=0xffffffff", "max_lba_count_4096=0x80000000"],
        ["power_management_version=2"],
        ["power_management_version=0", "sensor_1_mt1_behavior=3"],
        ["max_sata_link_rate=44"],
    ]
    paths = []
    for i in range(64):
        name = names[i] if i < len(names) else b"drive%03d.bin" % i
        path = os.path.join(fleet, name)
        base = bases[i % len(bases)] if i % 3 else bases[0]
        shutil.copyfile(base, path)
        if base == bases[0]:
            change = changes[i % len(changes)]
            if change:
                run([velkan_set, "-q", "-f", "-i", path] + change)
        paths.append(path)
    # A directory cannot be read: it gets a message, and no row or document.
    paths.insert(10, fleet)
    return paths


def entry_text(entry):
    if entry is None:
        return "empty"
    return "0x%02x 0x%02x %d 0x%02x" % (entry["attribute"], entry["internal_id"],
                                        entry["threshold"], entry["flag"])


def read_table(data):
    text = data.decode("utf-8", errors="surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]], rows


def check_against_documents(header, rows, documents, paths, descriptions):
    check(len(rows) == len(documents), f"{len(rows)} rows for {len(documents)} documents")
    for row, document, path in zip(rows, documents, paths):
        where = f"row of {path!r}"
        check(len(row) == len(header), f"{where}: {len(row)} cells for {len(header)} columns")
        check(row["file"].encode("utf-8", errors="surrogateescape") == path, f"{where}: file {row['file']!r}")
        check(row["bytes_read"] == str(document["bytes_read"]), f"{where}: bytes_read")
        printed = set()
        for section in document["sections"]:
            for setting in section["settings"]:
                key = setting["key"]
                printed.add(key)
                check(row.get(key) == str(setting["value"]), f"{where}: {key} {row.get(key)!r}")
                if setting["kind"] == "enumerated" and descriptions:
                    check(row.get(key + "_text") == (setting["description"] or ""),
                          f"{where}: {key}_text {row.get(key + '_text')!r}")
                check((key + "_text" in row) == (descriptions and setting["kind"] == "enumerated"),
                      f"{where}: {key}_text is there or not")
        for column, cell in row.items():
            base = column[:-5] if column.endswith("_text") else column
            if base not in printed and column not in ("file", "bytes_read") and not column.startswith("smart_"):
                check(cell == "", f"{where}: {column} is {cell!r} where the layout has no such setting")
        entries = {a["index"]: a for a in document["smart"]["attributes"]}
        for i in range(30):
            check(row[f"smart_{i:02}"] == entry_text(entries.get(i)), f"{where}: smart_{i:02}")


def tally_counts(tally):
    """For each column, the images per value, as velkan-diff counts them; the
    columns it leaves out hold one value in every image."""
    counts = {}
    if tally["bytes_read"]:
        counts["bytes_read"] = {str(v["value"]): v["count"] for v in tally["bytes_read"]}
    for d in tally["differences"]:
        counts[d["key"]] = {"" if v["value"] is None else str(v["value"]): v["count"] for v in d["values"]}
        if any(v["value"] is not None for v in d["values"]):
            counts[d["key"] + "_text"] = {}
            for v in d["values"]:
                text = v["description"] or ""
                counts[d["key"] + "_text"][text] = counts[d["key"] + "_text"].get(text, 0) + v["count"]
    for s in tally["smart"]:
        counts[f"smart_{s['index']:02}"] = {entry_text(v["value"]): v["count"] for v in s["values"]}
    return counts


def check_database(sqlite3, database, table, header, tally, images):
    columns = [c for c in header if c != "file"]
    query = " UNION ALL ".join(
        f"SELECT '{c}' AS col, \"{c}\" AS value, count(*) AS n FROM {table} GROUP BY \"{c}\"" for c in columns)
    done = run([sqlite3, "-json", database, query])
    groups = {}
    for g in json.loads(done.stdout or b"[]"):
        groups.setdefault(g["col"], {})[g["value"]] = g["n"]
    counts = tally_counts(tally)
    check(sum(groups.get("bytes_read", {}).values()) == images, f"{table}: {groups.get('bytes_read')} for {images} images")
    for column in columns:
        got = groups.get(column, {})
        if column in counts:
            # A description column counts the values that share a text together.
            check(got == counts[column], f"{table}: {column}: the database has {got}, the tally {counts[column]}")
        else:
            check(len(got) == 1 and list(got.values()) == [images],
                  f"{table}: {column} is {got} in the database; the tally has it the same in every image")


def main():
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    velkan_json, velkan_diff, velkan_set, sqlite3, source, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    paths = make_fleet(velkan_set, source, work)
    listing = os.path.join(work, "fleet.list")
    with open(listing, "wb") as f:
        f.write(b"".join(p + b"\0" for p in paths))
    readable = [p for p in paths if not os.path.isdir(p)]
    from_list = ["-0", "--files-from", listing]

    lines = run([velkan_json] + from_list, status=(2,)).stdout
    documents = [json.loads(line) for line in lines.splitlines()]
    tally = json.loads(run([velkan_diff, "--json"] + from_list, status=(2,)).stdout)
    check(len(tally["images"]) == len(readable), "the tally's images")
    keys = [line.split()[0] for line in run([velkan_set, "--keys"]).stdout.decode().splitlines()]

    for option, descriptions in (("--csv", False), ("--csv-descriptions", True)):
        done = run([velkan_json, option] + from_list, status=(2,))
        check(done.stderr.decode(errors="replace").count("Is a directory") == 1,
              f"{option}: the directory's message: {done.stderr!r}")
        table = os.path.join(work, option[2:] + ".csv")
        with open(table, "wb") as f:
            f.write(done.stdout)
        header, rows, _ = read_table(done.stdout)
        plain = [c for c in header if not (descriptions and c.endswith("_text") and c[:-5] in header)]
        check(plain == ["file", "bytes_read"] + keys, f"{option}: the header is not file, bytes_read and the keys")
        check_against_documents(header, rows, documents, readable, descriptions)

        database = os.path.join(work, "fleet.db")
        name = option[2:].replace("-", "_")
        run([sqlite3, database, f".import --csv {table} {name}"])
        stored = run([sqlite3, database, f"SELECT count(*) FROM {name}"]).stdout.decode().strip()
        check(stored == str(len(readable)), f"{option}: {stored} rows imported for {len(readable)} images")
        check_database(sqlite3, database, name, header, tally, len(readable))
        # The file names come back out of the database byte for byte.
        names = run([sqlite3, "-json", database, f"SELECT hex(file) AS h FROM {name} ORDER BY rowid"]).stdout
        check([bytes.fromhex(r["h"]) for r in json.loads(names)] == readable, f"{option}: the names in the database")

    for message in failures[:40]:
        print(message)
    print(f"{len(readable)} images, {len(failures)} cells or counts that differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
