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
  of the same list;
- sqlite3 makes a typed table from velkan-json --sql-schema (--table, with
  and without --csv-descriptions) and imports each CSV into it (.import
  --csv --skip 1): its columns are the header's, INTEGER for the values and
  counts and TEXT for the rest, every cell of an INTEGER column is an
  integer or, where the image's layout has no such setting, NULL; the
  GROUP BY counts still equal the tally, and for every INTEGER column the
  images whose value is greater than a value between its least and its
  greatest, counted with `>` in SQL, are those the JSON documents count.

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
        ["max_sata_link_rate=raw:44"],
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
        # A typed table gives numbers, and NULL for an empty cell.
        value = "" if g["value"] is None else str(g["value"])
        groups.setdefault(g["col"], {})[value] = g["n"]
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


def column_type(column, header):
    """The type a typed table gives a column, from what the CSV holds there."""
    texts = column == "file" or column.startswith("smart_") or (column.endswith("_text") and column[:-5] in header)
    return "TEXT" if texts else "INTEGER"


def document_values(documents, column):
    """Each document's value of the column (bytes_read or a setting's key),
    None where the document has no such setting."""
    values = []
    for document in documents:
        if column == "bytes_read":
            values.append(document["bytes_read"])
            continue
        settings = (s for section in document["sections"] for s in section["settings"] if s["key"] == column)
        values.append(next((s["value"] for s in settings), None))
    return values


def check_typed_table(sqlite3, database, table, header, documents):
    """The table --sql-schema makes, with the CSV imported into it: its
    columns and types, and counts of values greater than a threshold."""
    info = json.loads(run([sqlite3, "-json", database, f"PRAGMA table_info({table})"]).stdout)
    check([c["name"] for c in info] == header, f"{table}: the columns are not the CSV header's")
    wrong = [f"{c['name']} {c['type']}" for c in info if c["type"] != column_type(c["name"], header)]
    check(not wrong, f"{table}: columns of another type: {', '.join(wrong)}")
    integers = [c for c in header if column_type(c, header) == "INTEGER"]
    query = " UNION ALL ".join(
        f"SELECT '{c}' AS col, typeof(\"{c}\") AS type, count(*) AS n FROM {table} GROUP BY 2" for c in header)
    types = {}
    for g in json.loads(run([sqlite3, "-json", database, query]).stdout):
        types.setdefault(g["col"], set()).add(g["type"])
    for column in header:
        allowed = {"integer", "null"} if column in integers else {"text"}
        check(types.get(column, set()) <= allowed, f"{table}: {column} holds {types.get(column)}")
    # For every number, the images above a value between its least and its
    # greatest, and sensor 2's entry point above 80, as a user would ask.
    thresholds = []
    for column in integers:
        values = sorted({v for v in document_values(documents, column) if v is not None})
        if len(values) >= 2:
            thresholds.append((column, values[(len(values) - 1) // 2]))
    thresholds.append(("sensor_2_mt1_entry_point", 80))
    query = " UNION ALL ".join(
        f"SELECT '{c}' AS col, count(*) AS n FROM {table} WHERE \"{c}\" > {t}" for c, t in thresholds)
    counted = {g["col"]: g["n"] for g in json.loads(run([sqlite3, "-json", database, query]).stdout)}
    for column, threshold in thresholds:
        expected = sum(1 for v in document_values(documents, column) if v is not None and v > threshold)
        check(counted.get(column) == expected,
              f"{table}: {column} > {threshold}: {counted.get(column)} in the database, {expected} documents")
    check(len(thresholds) > 40, f"{table}: only {len(thresholds)} columns compared")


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

        # The typed table, made by --sql-schema for the same columns.
        typed = "typed_" + name
        schema = os.path.join(work, typed + ".sql")
        with open(schema, "wb") as f:
            f.write(run([velkan_json, "--sql-schema", "--table", typed] + ([option] if descriptions else [])).stdout)
        run([sqlite3, database, f".read {schema}", f".import --csv --skip 1 {table} {typed}"])
        check_typed_table(sqlite3, database, typed, header, documents)
        check_database(sqlite3, database, typed, header, tally, len(readable))
        names = run([sqlite3, "-json", database, f"SELECT hex(file) AS h FROM {typed} ORDER BY rowid"]).stdout
        check([bytes.fromhex(r["h"]) for r in json.loads(names)] == readable, f"{typed}: the names in the database")

    for message in failures[:40]:
        print(message)
    print(f"{len(readable)} images, {len(failures)} cells or counts that differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
