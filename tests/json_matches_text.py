#!/usr/bin/env python3
"""Checks velkan-json against velkan's text report for the given images:
the JSON parses, and its sections, labels, values, descriptions and SMART
entries are the text report's, in the same order.
Usage: json_matches_text.py VELKAN VELKAN_JSON IMAGE..."""
import json
import re
import subprocess
import sys

SETTING = re.compile(r"^(\S.*?) *: (-?\d+)(?: \(?(.*)\))?$")
SMART = re.compile(r"^(\d\d) 0x([0-9a-f]{2})  0x([0-9a-f]{2})  ([ \d]{4}) 0x([0-9a-f]{2})$")


def from_text(report):
    """(sections, smart entries, messages) as the text report gives them."""
    lines = report.split("\n")
    assert lines[-1] == "", "the report ends with a newline"
    lines = lines[2:-1]  # after the banner and the file line
    messages = []
    while lines and lines[0] in ("Read CDU file Error", "2048 bytes CDU detected"):
        messages.append(lines.pop(0))
    sections, smart, group, i = [], [], None, 0
    while i < len(lines):
        line = lines[i]
        if line == "":
            i += 1
            if lines[i].startswith("Sensor "):
                group = lines[i].rstrip(":")
            else:
                sections.append({"title": lines[i], "settings": []})
                group = None
        elif line.startswith("Sensor "):
            group = line.rstrip(":")
        elif line.startswith("CDU Smart settings: "):
            for entry in lines[i + 2:]:
                m = SMART.match(entry)
                assert m, entry
                smart.append([int(m[1]), int(m[2], 16), int(m[3], 16), int(m[4]), int(m[5], 16)])
            break
        else:
            m = SETTING.match(line)
            assert m, line
            sections[-1]["settings"].append((m[1], group, int(m[2]), m[3]))
        i += 1
    return sections, smart, messages


def main():
    velkan, velkan_json, images = sys.argv[1], sys.argv[2], sys.argv[3:]
    for image in images:
        text = subprocess.run([velkan, image], capture_output=True, text=True, check=True).stdout
        document = json.loads(
            subprocess.run([velkan_json, image], capture_output=True, text=True, check=True).stdout)
        sections, smart, messages = from_text(text)

        assert document["format_version"] == 1
        assert document["file"] == image
        assert document["messages"] == messages, (document["messages"], messages)
        assert [s["title"] for s in document["sections"]] == [s["title"] for s in sections]
        for got, want in zip(document["sections"], sections):
            settings = [(s["label"], s["group"], s["value"], s["description"]) for s in got["settings"]]
            assert settings == want["settings"], (got["title"], settings, want["settings"])
            for s in got["settings"]:
                assert 0 <= s["low_bit"] <= s["high_bit"] <= 31 and 0 <= s["offset"] < 3584, s
        attributes = [[a["index"], a["attribute"], a["internal_id"], a["threshold"], a["flag"]]
                      for a in document["smart"]["attributes"]]
        assert attributes == smart, (attributes, smart)
        assert document["smart"]["default"] == (not smart)
        print("ok", image, sum(len(s["settings"]) for s in sections), "settings")
    print(len(images), "passed, 0 failed")


if __name__ == "__main__":
    main()
