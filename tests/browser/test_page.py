"""velkan.html in headless Chromium, loaded from file://, against the
programs: what each view shows is what the program prints for the same
image, edits downloaded are what velkan-set writes, and the page asks for
nothing over any network.

Run as: test_page.py TEST HTML BIN_DIR WORK_DIR, TEST being one of the
functions named in TESTS; BIN_DIR holds the programs."""

import http.server
import json
import base64
import random
import re
import shutil
import subprocess
import sys
import tarfile
import threading
from pathlib import Path

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, str(Path(__file__).parent))
from browser import Failures, Page, run  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
SAMPLE = SOURCE / "examples" / "sample_cdu.bin"


class Context:
    def __init__(self, html, bin_dir, work):
        self.html = html
        self.bin = Path(bin_dir)
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.failures = Failures()

    def program(self, name):
        return str(self.bin / name)

    def page(self, **kw):
        return Page(self.html, self.work, **kw)


def random_images(folder, count, seed):
    """Images of random bytes, in every power-management layout, of both
    lengths, some with SMART entries left empty."""
    rng = random.Random(seed)
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for n in range(count):
        data = bytearray(rng.getrandbits(8) for _ in range(3584 if n % 4 else 2048))
        data[1678] = (data[1678] & 0xF0) | (n % 4)
        for e in range(30):
            if rng.random() < 0.5:
                data[1796 + 4 * e:1800 + 4 * e] = b"\0\0\0\0"
        path = folder / f"random_{n:02}.bin"
        path.write_bytes(bytes(data))
        paths.append(path)
    return paths


def open_and_wait(page, path, input_id="open-files"):
    """Opens an image and waits for its report."""
    page.js("document.getElementById('text-report').textContent = ''")
    page.open_files([path], input_id)
    page.wait_for(lambda d: page.text_of("#text-report") != "", f"the report of {path}")


def test_text(c):
    """The text tab, for the sample and 50 random images, is byte for byte
    what velkan NAME prints in the image's folder; so is a file of another
    length opened with force."""
    images = [SAMPLE] + random_images(c.work / "random", 50, 16)
    short = c.work / "short" / "short_1700.bin"
    short.parent.mkdir(exist_ok=True)
    short.write_bytes(SAMPLE.read_bytes()[:1700])
    with c.page() as page:
        for path in images:
            open_and_wait(page, path)
            expected = run(c.program("velkan"), path.name, cwd=path.parent).decode()
            c.failures.equal(page.text_of("#text-report"), expected, f"text tab of {path.name}")
        page.find("#force").click()
        open_and_wait(page, short)
        expected = run(c.program("velkan"), short.name, cwd=short.parent).decode()
        c.failures.equal(page.text_of("#text-report"), expected, "text tab of a 1700-byte file, forced")
        # A file dropped on the page opens as one picked does.
        page.js("document.getElementById('text-report').textContent = ''")
        page.js("""const data = new DataTransfer();
            data.items.add(new File([new Uint8Array(3584)], 'dropped.bin'));
            document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));""")
        page.wait_for(lambda d: page.text_of("#text-report") != "", "the dropped file")
        zeros = c.work / "dropped" / "dropped.bin"
        zeros.parent.mkdir(exist_ok=True)
        zeros.write_bytes(bytes(3584))
        c.failures.equal(page.text_of("#text-report"),
                         run(c.program("velkan"), zeros.name, cwd=zeros.parent).decode(), "a dropped file")
        open_and_wait(page, SAMPLE)
        page.tab("text")
        page.screenshot("text.png")
        page.tab("report")
        page.screenshot("report.png")
        page.tab("hex")
        page.js("document.getElementById('hex').focus()")
        first = int(page.text_of("#hex-status").split()[0], 16)
        page.find("#hex").send_keys(Keys.ARROW_RIGHT)
        c.failures.check(page.text_of("#hex-status").startswith(f"0x{first + 1:04x} (byte {first + 1}) = 0x"),
                         "the hex view names the byte moved to")
        # A byte names the settings that read it, with the bits each reads:
        # a byte three settings share, a byte of a 32-bit count, one of a
        # SMART entry, and one that no setting reads; the pointer names it
        # while the cursor is not in use.
        page.js("document.getElementById('hex').blur()")
        said = page.js("""return [1542, 1718, 1797, 1625].map((i) => {
            const cell = document.querySelector(`#hex td[data-offset="${i}"]`);
            cell.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
            return document.getElementById('hex-status').textContent; })""")
        c.failures.equal(said, [
            "0x0606 (byte 1542) = 0x11: [Led Settings] Activity LED Polarity (activity_led_polarity, mask 0x01); "
            "[Led Settings] Fault LED Polarity (fault_led_polarity, mask 0x02); "
            "[Led Settings] LED Blink Rate (led_blink_rate, mask 0x30)",
            "0x06b6 (byte 1718) = 0xcf: [Low Level Format Settings] Max LBA Count for 512B Sectors (max_lba_count_512, mask 0xff)",
            "0x0705 (byte 1797) = 0x01: [SMART] entry 00 (smart_00, mask 0xff)",
            "0x0659 (byte 1625) = 0x00: no setting reads it",
        ], "what the hex view says reads a byte")
        page.screenshot("hex.png")


def in_viewport(page, css):
    return page.js("""const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0""", css)


def velkan_set(c, *args):
    """velkan-set's output and messages: (stdout, stderr) as text."""
    done = subprocess.run([c.program("velkan-set"), *map(str, args)], capture_output=True)
    return done.stdout, done.stderr.decode()


def choose(page, key, value):
    Select(page.find(f"#edit-{key}")).select_by_value(str(value))


def type_into(page, css, text):
    box = page.find(css)
    box.clear()
    box.send_keys(str(text))
    box.send_keys(Keys.TAB)  # a change is taken when the control is left


def outcome(page):
    errors = page.finds("#edit-errors")
    if errors:
        return None, page.text_of("#edit-errors")
    return page.text_of("#edit-changes"), None


def told(page):
    """What the page says velkan-set tells of an edit forced through new
    findings, or None."""
    return page.text_of("#edit-told") if page.finds("#edit-told") else None


def marked(page):
    """The keys of the controls marked for a new finding, in page order."""
    return [e.get_attribute("data-key") for e in page.finds("#edit-form .control.new-finding")]


def set_force(page, on):
    if page.find("#force").is_selected() != on:
        page.find("#force").click()


def test_edit(c):
    """Edits made through the controls, downloaded, are what velkan-set
    writes for the same assignments; each refusal is velkan-set's message;
    the JSON downloaded is velkan-json's document."""
    f = c.failures
    folder = c.work / "edit"
    folder.mkdir(exist_ok=True)
    image = folder / "sample_cdu.bin"
    image.write_bytes(SAMPLE.read_bytes())
    out = folder / "out.bin"
    with c.page() as page:
        open_and_wait(page, image)
        page.tab("edit")
        # A number's control is bounded by its field: four bits, a byte, and
        # a 32-bit count, which also takes its negative form.
        page.find("#edit-max_lba_count_512")
        bounds = page.js("""return ['eol_threshold_1_percentage', 'dynamic_read_scrub_end_range_1', 'max_lba_count_512']
            .map((k) => { const i = document.querySelector(`#edit-${k}`); return [i.min, i.max]; })""")
        f.equal(bounds, [["0", "15"], ["0", "255"], ["-2147483648", "4294967295"]],
                "the bounds of the number controls")
        # An enumerated setting by the keyboard, another from its list, a
        # number, a 32-bit count and SMART rows.
        select = page.find("#edit-led_blink_rate")
        select.send_keys(Keys.UP)
        choose(page, "sensor_2_device_id", 255)
        type_into(page, "#edit-sensor_1_device_address", 73)
        type_into(page, "#edit-max_lba_count_512", -5)
        type_into(page, "#edit-smart_05-attribute", "199")
        type_into(page, "#edit-smart_05-internal_id", "13")
        type_into(page, "#edit-smart_05-flag", "50")
        page.find("#edit-smart_00-empty").click()
        assignments = ["led_blink_rate=raw:0", "sensor_2_device_id=255", "sensor_1_device_address=73",
                       "max_lba_count_512=-5", "smart_05=199,13,0,0", "smart_05=199,13,0,0",
                       "smart_05=199,13,0,50", "smart_00=empty"]
        # The page keeps the last value of each key, in the order last changed.
        given = ["led_blink_rate=raw:0", "sensor_2_device_id=255", "sensor_1_device_address=73",
                 "max_lba_count_512=-5", "smart_05=199,13,0,50", "smart_00=empty"]
        f.check(len(assignments) > len(given), "a key changed twice counts once")
        dry_run, _ = velkan_set(c, image, *given)
        changes, errors = outcome(page)
        f.equal(errors, None, "the edits are refused")
        f.equal(changes, dry_run.decode(), "the changes as velkan-set's dry run lists them")
        f.equal(page.js("return document.getElementById('edit-live').textContent"), dry_run.decode().rstrip("\n"),
                "the changes said to a screen reader")
        f.check(page.js("return document.querySelector("
                        "'#edit-form tr[data-key=smart_00] + tr.outcome-row #edit-outcome') !== null"),
                "the changes shown beside the control changed last")
        page.screenshot("edit.png")
        page.find("#download-image").click()
        velkan_set(c, "-q", "-o", out, image, *given)
        f.equal(page.take_download("sample_cdu-edited.bin"), out.read_bytes(), "the image downloaded, named as edited")
        page.find("#download-json").click()
        document = page.take_download("sample_cdu-edited.bin.json")
        edited = folder / "edited" / "sample_cdu-edited.bin"
        edited.parent.mkdir(exist_ok=True)
        edited.write_bytes(out.read_bytes())
        f.equal(document, run(c.program("velkan-json"), edited.name, cwd=edited.parent), "the JSON downloaded")

        f.equal(told(page), None, "no new finding told")
        f.equal(marked(page), [], "no control marked")

        # A number the setting does not define is a new finding: refused,
        # its control marked, then forced and the finding told.
        # A bare number for a setting of quantities is refused first, with
        # its hint, as velkan-set refuses it.
        choose(page, "max_sata_link_rate", "other")
        type_into(page, "#edit-max_sata_link_rate-other", "0x2c")
        _, bare = velkan_set(c, image, *given, "max_sata_link_rate=0x2c")
        f.equal(outcome(page)[1], bare.rstrip("\n"), "a bare number of a setting of quantities refused")
        type_into(page, "#edit-max_sata_link_rate-other", "raw:0x2c")
        given.append("max_sata_link_rate=raw:0x2c")
        _, refusal = velkan_set(c, image, *given)
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "an undefined value refused")
        f.check(page.find("#download-image").get_attribute("disabled") is not None, "no download while refused")
        f.equal(marked(page), ["max_sata_link_rate"], "the control of the new finding marked")
        f.check(in_viewport(page, "#edit-errors"), "the refusal in view beside its control")
        f.check(page.js("return document.querySelector("
                        "'#edit-form .control[data-key=max_sata_link_rate] + #edit-outcome') !== null"),
                "the refusal right after the control that caused it")
        f.equal(page.find("#edit-errors").get_attribute("role"), "alert", "the refusal is an alert")
        f.check(page.text_of("#view-report h2").endswith(" (edited)"), "the report still shows the earlier edit as an edit")
        page.screenshot("edit_refused.png")
        set_force(page, True)
        dry_run, _ = velkan_set(c, "-f", image, *given)
        f.equal(outcome(page)[0], dry_run.decode(), "the undefined value forced")
        _, said = velkan_set(c, "-q", "-f", image, *given)
        f.equal(told(page), said.rstrip("\n"), "the new finding told when forced")
        page.find("#download-image").click()
        velkan_set(c, "-q", "-f", "-o", out, image, *given)
        f.equal(page.take_download("sample_cdu-edited.bin"), out.read_bytes(), "the forced image downloaded")
        set_force(page, False)

        # A number that does not fit its field.
        type_into(page, "#edit-average_power_level", 300)
        given.remove("max_sata_link_rate=raw:0x2c")
        given.append("max_sata_link_rate=raw:0x2c")
        given.append("average_power_level=300")
        _, refusal = velkan_set(c, image, *given)
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "a number out of range refused with every message")
        page.find("#edit-reset").click()
        f.equal(outcome(page), ("", None), "all changes undone")

        # A setting of layout 1 with the layout changed to 2.
        choose(page, "auto_ps1", 2)
        choose(page, "power_management_version", 2)
        _, refusal = velkan_set(c, image, "auto_ps1=raw:2", "power_management_version=2")
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "a setting the new layout does not have refused")
        page.find("#edit-reset").click()

        # A layout change that leaves undefined values and reserved bits set:
        # refused with every new finding, then forced, which makes the new
        # layout's controls, marks those of its undefined values and writes
        # what velkan-set writes.
        choose(page, "power_management_version", 2)
        _, refusal = velkan_set(c, image, "power_management_version=2")
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "a layout change with new findings refused")
        f.check("reserved bits" in refusal and "is not defined" in refusal, "the refusal holds both kinds")
        set_force(page, True)
        page.wait_for(lambda d: page.finds("#edit-sleep_state_power_mode"), "the controls of layout 2")
        dry_run, _ = velkan_set(c, "-f", image, "power_management_version=2")
        f.equal(outcome(page)[0], dry_run.decode(), "the layout change forced")
        _, said = velkan_set(c, "-q", "-f", image, "power_management_version=2")
        f.equal(told(page), said.rstrip("\n"), "every new finding of the layout change told")
        f.equal(marked(page), re.findall(r"\] (\w+): value", said), "the controls of the undefined values marked")
        page.screenshot("edit_forced.png")
        page.js("document.querySelector('#edit-form .control.new-finding').scrollIntoView({ block: 'center' })")
        page.screenshot("edit_marked.png")
        page.find("#download-image").click()
        velkan_set(c, "-q", "-f", "-o", out, image, "power_management_version=2")
        f.equal(page.take_download("sample_cdu-edited.bin"), out.read_bytes(), "the forced layout change downloaded")
        set_force(page, False)
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "refused again without force")
        page.find("#edit-reset").click()

        # What the image had already is no new finding: an image full of
        # undefined values takes one of them again, and other settings.
        ones = folder / "all_ones.bin"
        ones.write_bytes((SOURCE / "tests/fuzz/corpus/all_ones.bin").read_bytes())
        open_and_wait(page, ones)
        page.tab("edit")
        type_into(page, "#edit-led_blink_rate-other", "raw:3")
        type_into(page, "#edit-sensor_1_device_address", 73)
        dry_run, _ = velkan_set(c, ones, "led_blink_rate=raw:3", "sensor_1_device_address=73")
        f.equal(outcome(page)[0], dry_run.decode(), "the image's own findings refuse nothing")
        f.equal(told(page), None, "and none is told")

        # A file of another length: opened with force, refused by velkan-set's
        # rule without it.
        short = folder / "short" / "sample_1700.bin"
        short.parent.mkdir(exist_ok=True)
        short.write_bytes(SAMPLE.read_bytes()[:1700])
        set_force(page, True)
        open_and_wait(page, short)
        page.tab("edit")
        choose(page, "led_blink_rate", 0)
        done = subprocess.run([c.program("velkan-set"), "-f", short.name, "led_blink_rate=raw:0"],
                              cwd=short.parent, capture_output=True)
        f.equal(outcome(page)[0], done.stdout.decode(), "a 1700-byte image edited with force")
        set_force(page, False)
        done = subprocess.run([c.program("velkan-set"), short.name, "led_blink_rate=raw:0"],
                              cwd=short.parent, capture_output=True)
        f.equal(outcome(page)[1], done.stderr.decode().rstrip("\n"), "a 1700-byte image refused without force")
        set_force(page, True)
        page.find("#download-image").click()
        done = subprocess.run([c.program("velkan-set"), "-q", "-f", "-o", "-", short.name, "led_blink_rate=raw:0"],
                              cwd=short.parent, capture_output=True)
        f.equal(page.take_download("sample_1700-edited.bin"), done.stdout, "a 1700-byte image downloaded")
        set_force(page, False)

        # Past the end of a 2048-byte image.
        page.find("#new-2048").click()
        page.wait_for(lambda d: page.finds("#edit-end_of_life_enable"), "the new image's controls")
        choose(page, "end_of_life_enable", 1)
        _, refusal = velkan_set(c, "--new", 2048, "end_of_life_enable=1")
        f.equal(outcome(page)[1], refusal.rstrip("\n"), "a field past the end of a 2048-byte image refused")
        choose(page, "end_of_life_enable", 0)
        choose(page, "led_blink_rate", 1)
        dry_run, _ = velkan_set(c, "--new", 2048, "end_of_life_enable=0", "led_blink_rate=raw:1")
        f.equal(outcome(page)[0], dry_run.decode(), "zeros past the end are no change")
        page.find("#download-image").click()
        written, _ = velkan_set(c, "--new", 2048, "-o", "-", "end_of_life_enable=0", "led_blink_rate=raw:1")
        f.equal(page.take_download("new_2048-edited.bin"), written, "a new image downloaded")


def test_compare(c):
    """The compare view lists what velkan-diff lists for the two images."""
    f = c.failures
    pairs = [(SAMPLE, SOURCE / "tests/fuzz/corpus/all_ones.bin"),
             (SAMPLE, SOURCE / "tests/fuzz/corpus/pm_v2.bin"),
             (SAMPLE, SOURCE / "tests/fuzz/corpus/sample_2048.bin"),
             (SAMPLE, SAMPLE)]
    with c.page() as page:
        page.find("#force").click()  # sample_2048's second chunk is short on purpose
        for a, b in pairs:
            open_and_wait(page, a)
            page.tab("compare")
            page.js("document.getElementById('compare-result').replaceChildren()")
            page.open_files([b], "open-second")
            page.wait_for(lambda d: page.finds("#compare-text"), "the comparison")
            folder = c.work / "compare"
            folder.mkdir(exist_ok=True)
            (folder / a.name).write_bytes(a.read_bytes())
            if b.name != a.name:
                (folder / b.name).write_bytes(b.read_bytes())
            expected = run(c.program("velkan-diff"), a.name, b.name, cwd=folder).decode()
            f.equal(page.text_of("#compare-text"), expected, f"velkan-diff {a.name} {b.name}")
            rows = len(page.finds("#compare-table tbody tr"))
            f.equal(rows, max(0, len(expected.splitlines()) - 2), f"one row per difference of {b.name}")
            if b.name == "all_ones.bin":
                f.check(page.finds("#compare-table tr.reserved"), "reserved bits beside the differences")
                f.check(page.finds("#compare-hex-a td.ch") and page.finds("#compare-hex-b td.ch"),
                        "both hex dumps mark where they differ")
                differ = sum(x != y for x, y in zip(a.read_bytes(), b.read_bytes()))
                f.equal(len(page.finds("#compare-hex-a td.ch")), differ, "every byte that differs marked")
                page.screenshot("compare.png")
            # Every byte, as velkan-diff --bytes compares them.
            page.find("#compare-bytes").click()
            page.wait_for(lambda d: "--bytes" in page.text_of("#compare-result .about"), "the comparison of every byte")
            expected = run(c.program("velkan-diff"), "--bytes", a.name, b.name, cwd=folder).decode()
            f.equal(page.text_of("#compare-text"), expected, f"velkan-diff --bytes {a.name} {b.name}")
            page.find("#compare-bytes").click()


def fleet_images(folder, count):
    """A fleet of copies of the sample with some settings changed, some
    files short and some with findings."""
    rng = random.Random(1000)
    folder.mkdir(parents=True, exist_ok=True)
    sample = SAMPLE.read_bytes()
    for n in range(count):
        data = bytearray(sample)
        if rng.random() < 0.1:
            data[1542] = (data[1542] & ~0x30) | (rng.randrange(4) << 4)  # LED blink rate, 3 undefined
        if rng.random() < 0.02:
            data[1688] = 0xFF  # sensor 2 disabled
        if rng.random() < 0.05:
            data[1796 + 4 * 7:1800 + 4 * 7] = bytes([rng.randrange(256), 13, 0, 50])
        if rng.random() < 0.08:
            data[1542] |= 0x80  # a reserved bit, found after an undefined value but more often
        if rng.random() < 0.01:
            data = data[:2048]
        (folder / f"drive{n:04}.bin").write_bytes(bytes(data))


def check_counts(document):
    """velkan-check's findings over the images, counted by what they concern."""
    counts = {}
    for image in document["images"]:
        for x in image["findings"]:
            by = x["key"] if x["key"] else x["offset"] if x["kind"] == "reserved_bits" else None
            what = (x["kind"], x["section_key"], by)
            counts[what] = counts.get(what, 0) + 1
    return counts


def test_fleet(c):
    """A folder of 1,000 images: the tally's counts are velkan-diff --json's;
    a bar lists the images that hold its value; the reference view is
    velkan-diff --reference; velkan-check's counts; the exports, which are
    velkan-json's JSON Lines, --csv and --csv-descriptions."""
    f = c.failures
    root = c.work / "fleet"
    fleet_images(root / "drives", 1000)
    names = sorted(f"drives/{p.name}" for p in (root / "drives").iterdir())
    with c.page() as page:
        # The progress bar's values as the page shows them, and the ticks of
        # a timer on the page's thread while the worker decodes.
        page.js("""window.seen = []; window.ticks = 0;
            new MutationObserver(() => seen.push(Number(document.getElementById('fleet-bar').value)))
              .observe(document.getElementById('fleet-bar'), { attributes: true, childList: true });
            setInterval(() => { if (!document.querySelector('#fleet-result h2')) ++ticks; }, 1);
            const bar = document.getElementById('fleet-bar');
            const set = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'value').set;
            Object.defineProperty(bar, 'value', { set(v) { set.call(bar, v); seen.push(v); },
              get() { return bar.getAttribute('value') === null ? 0 : Number(bar.getAttribute('value')); } });""")
        # The picker opened and closed: the page has the focus again while
        # Chromium lists the folder, and says so at once.
        page.js("""document.getElementById('open-folder').dispatchEvent(new MouseEvent('click'));
            window.dispatchEvent(new FocusEvent('focus'));""")
        f.equal(page.text_of("#fleet-doing"), "Reading the folder…", "the folder being read, said at once")
        f.check(page.find("#fleet-progress").is_displayed(), "the progress shown while the folder is read")
        page.find("#open-folder").send_keys(str(root / "drives"))
        page.wait_for(lambda d: page.finds("#fleet-result h2"), "the fleet", timeout=60)
        seen = page.js("return window.seen")
        f.check(any(0 < v < 1000 for v in seen), f"the progress bar moves on the way: {seen}")
        f.check(page.js("return window.ticks") > 0, "the page's thread runs while the worker decodes")
        expected = run(c.program("velkan-diff"), "--json", *names, cwd=root)
        tally = json.loads(expected)
        page.find("#export-tally").click()
        f.equal(page.take_download("tally.json"), expected, "the fleet's tally is velkan-diff --json's")
        # Each chart's bars hold the counts of the document, in its order,
        # the least common of many at a click.
        # One chart at a time: a chart's answer makes it longer, which moves
        # the charts after it under a click aimed at one of them.
        for what in page.js("return [...document.querySelectorAll('.chart .more')].map((m) => m.closest('.chart').dataset.what)"):
            page.find(f".chart[data-what={what}] .more").click()
            page.wait_for(lambda d: not page.finds(f".chart[data-what={what}] .more"), f"the rest of the values of {what}")
        charts = page.js("""return [...document.querySelectorAll('.chart')].map((c) =>
            [c.dataset.what, [...c.querySelectorAll('.bar')].map((b) => Number(b.dataset.count))])""")
        wanted = []
        if len(tally["bytes_read"]) > 1:
            wanted.append(["bytes_read", [v["count"] for v in tally["bytes_read"]]])
        wanted += [[d["key"], [v["count"] for v in d["values"]]] for d in tally["differences"]]
        for d in tally["smart"]:
            wanted.append([f"smart_{d['index']:02}", [v["count"] for v in d["values"]]])
        f.equal(charts, wanted, "one chart per setting that differs, a bar per value with its count")
        page.screenshot("fleet.png")
        # A bar lists every image that holds its value.
        blink = next(d for d in tally["differences"] if d["key"] == "led_blink_rate")
        value = blink["values"][1]
        page.find(f".chart[data-what=led_blink_rate] .bar:nth-of-type({2})").click()
        page.wait_for(lambda d: page.finds(".image-list li"), "the images of a bar")
        listed = [e.text for e in page.finds(".image-list li")]
        f.equal(len(listed), value["count"], "a bar lists as many images as it counts")
        f.check(page.finds(".chart[data-what=led_blink_rate] .image-list"), "the list inside its chart")
        f.check(page.js("return document.activeElement.closest('.image-list-box') !== null"), "the list takes the focus")
        f.check(in_viewport(page, ".image-list-box h4"), "the list in view")
        # A chart's bars are one stop of the Tab key, the arrow keys move among them.
        bars = page.finds(".chart[data-what=led_blink_rate] .bar")
        f.equal([b.get_attribute("tabindex") for b in bars], ["0"] + ["-1"] * (len(bars) - 1), "one tab stop per chart")
        page.js("arguments[0].focus()", bars[0])
        bars[0].send_keys(Keys.ARROW_DOWN)
        f.equal(page.js("return document.activeElement"), bars[1], "the arrow key moves to the next bar")
        bars[1].send_keys(Keys.END)
        f.equal(page.js("return document.activeElement"), bars[-1], "End moves to the last bar")
        f.equal([names.index(n) for n in listed][:10], value["images"], "the images named first are velkan-diff's")
        # Against a reference.
        Select(page.find("#fleet-reference")).select_by_index(3)
        page.find("#fleet-compare").click()
        page.wait_for(lambda d: page.finds("#fleet-reference-text"), "the reference comparison")
        expected = run(c.program("velkan-diff"), "--reference", names[3], *names, cwd=root).decode()
        f.equal(page.text_of("#fleet-reference-text"), expected, "velkan-diff --reference")
        # velkan-check's counts.
        checked = json.loads(run(c.program("velkan-check"), "--json", *names, cwd=root))
        wanted = check_counts(checked)
        rows = page.js("""return [...document.querySelectorAll('#fleet-findings tbody tr')].map((r) =>
            [r.cells[0].textContent, Number(r.cells[3].textContent)])""")
        f.equal([n for _, n in rows], sorted(wanted.values(), reverse=True), "velkan-check's counts per finding, most first")
        f.check(list(wanted.values()) != sorted(wanted.values(), reverse=True),
                f"the fleet's findings, first found, are not in the order of their counts: {wanted}")
        labels = {"undefined_value": "undefined value", "reserved_bits": "reserved bits set", "length": "file length",
                  "out_of_range": "out of range", "layout": "power-management layout"}
        f.equal(sorted({label for label, _ in rows}), sorted({labels[k] for k, _, _ in wanted}),
                "each finding labelled by its kind")
        # The summary at the top leads to the findings and the reference.
        page.find("nav.summary a[href='#fleet-against']").click()
        f.equal(page.js("return document.activeElement.id"), "fleet-against", "the summary's link to the reference")
        # The exports: velkan-json's JSON Lines and both of its CSV tables,
        # byte for byte.
        page.find("#export-jsonl").click()
        lines = page.take_download("fleet.jsonl")
        f.equal(lines, run(c.program("velkan-json"), *names, cwd=root), "JSON Lines are velkan-json's")
        for button, name, option in (("#export-csv", "fleet.csv", "--csv"),
                                     ("#export-csv-descriptions", "fleet-descriptions.csv", "--csv-descriptions")):
            page.find(button).click()
            csv = page.take_download(name)
            f.equal(csv.count(b"\n"), len(names) + 1, f"{name}: a header, then a row per image")
            f.equal(csv, run(c.program("velkan-json"), option, *names, cwd=root), f"{name} is velkan-json {option}'s")

        # Cancel of an export stops the export only. The click is made by
        # an observer the moment the export's first piece is counted.
        page.js("""window.exportCancelled = false;
            const count = document.getElementById('fleet-count');
            const watch = new MutationObserver(() => {
              if (document.getElementById('fleet-doing').textContent !== 'Exporting JSON Lines') return;
              watch.disconnect();
              document.getElementById('fleet-cancel').click();
              window.exportCancelled = true;
            });
            watch.observe(count, { childList: true, characterData: true, subtree: true });""")
        page.find("#export-jsonl").click()
        page.wait_for(lambda d: page.js("return window.exportCancelled"), "Cancel clicked during the export")
        page.wait_for(lambda d: "cancelled" in page.text_of("#fleet-export-status"), "the export cancelled")
        f.check("1000 images" in page.text_of("#fleet-result h2"), "the fleet stays when an export is cancelled")
        page.find("#export-jsonl").click()
        f.equal(page.take_download("fleet.jsonl"), lines, "an export after a cancelled one")

        # Cancel stops at once; the page answers all the while. The click
        # is made by an observer the moment the progress of this fleet shows,
        # before the page can take any message of the worker: on a busy
        # machine a click from outside could come after the decoding ended,
        # or land while the view is still being laid out.
        page.wait_for(lambda d: page.find("#fleet-progress").get_attribute("hidden") is not None,
                      "the export to end")
        page.js("""window.cancelClicked = false;
            const progress = document.getElementById('fleet-progress');
            const watch = new MutationObserver(() => {
              if (progress.hidden || document.getElementById('fleet-bar').max !== arguments[0]) return;
              watch.disconnect();
              document.getElementById('fleet-cancel').click();
              window.cancelClicked = true;
            });
            watch.observe(progress, { attributes: true, attributeFilter: ['hidden'] });""", len(names))
        page.open_files([root / "drives" / n.split("/")[1] for n in names])
        page.wait_for(lambda d: page.js("return window.cancelClicked"), "Cancel clicked during the decoding")
        page.wait_for(lambda d: page.finds("#fleet-cancelled"), "Cancel stops the decoding")
        f.check(not page.finds("#fleet-result h2"), "no fleet shown once cancelled")
        f.check(page.find("#fleet-progress").get_attribute("hidden") is not None, "no progress once cancelled")
        page.open_files([root / "drives" / n.split("/")[1] for n in names[:10]])
        page.wait_for(lambda d: page.finds("#fleet-result h2"), "a fleet after a cancel")
        f.check("10 images" in page.text_of("#fleet-result h2"), "a fleet decoded after a cancel")

        # A folder of files of other lengths: short, a little longer than an
        # image, far longer and longer than any image. The page reads only
        # an image's bytes of each, and takes each file's length as the
        # programs do.
        lengths = root / "lengths"
        lengths.mkdir(exist_ok=True)
        sample = SAMPLE.read_bytes()
        rng = random.Random(7)
        for name, data in (("a_short.bin", sample[:1700]), ("b_long.bin", sample + b"\0" * 100),
                           ("c_longer.bin", sample + rng.randbytes(300000)), ("d_image.bin", sample),
                           ("e_huge.bin", sample + b"\0" * 2000000), ("f_empty.bin", b"")):
            (lengths / name).write_bytes(data)
        files = sorted(p.name for p in lengths.iterdir())
        named = [f"lengths/{n}" for n in files]
        page.js("document.getElementById('fleet-result').replaceChildren()")
        page.find("#open-folder").send_keys(str(lengths))
        page.wait_for(lambda d: page.finds("#fleet-result h2"), "the fleet of files of other lengths")
        f.equal(page.text_of("#fleet-result h2"), f"Fleet: {len(files)} images", "every file of other length")
        page.find("#export-tally").click()
        f.equal(page.take_download("tally.json"), run(c.program("velkan-diff"), "--json", *named, cwd=root),
                "the tally of files of other lengths is velkan-diff --json's")
        page.find("#export-jsonl").click()
        f.equal(page.take_download("fleet.jsonl"), run(c.program("velkan-json"), *named, cwd=root),
                "the JSON Lines of files of other lengths are velkan-json's")
        checked = json.loads(run(c.program("velkan-check"), "--json", *named, cwd=root))
        rows = page.js("""return [...document.querySelectorAll('#fleet-findings tbody tr')].map((r) =>
            [r.cells[0].textContent, Number(r.cells[3].textContent)])""")
        f.equal(sorted(n for _, n in rows), sorted(check_counts(checked).values()),
                "velkan-check's counts over files of other lengths")


def test_bad_input(c):
    """A file too short, too long, larger than any image, or a directory:
    the message the programs give, and nothing else changes."""
    f = c.failures
    folder = c.work / "bad"
    (folder / "a_directory.bin").mkdir(parents=True, exist_ok=True)
    (folder / "short.bin").write_bytes(SAMPLE.read_bytes()[:1700])
    (folder / "long.bin").write_bytes(SAMPLE.read_bytes() + b"\0" * 100)
    (folder / "huge.bin").write_bytes(b"\0" * (1024 * 1024 + 1))
    with c.page() as page:
        open_and_wait(page, SAMPLE)
        before = page.js("return document.querySelector('main').innerHTML")
        for name in ("short.bin", "long.bin"):
            page.open_files([folder / name])
            page.wait_for(lambda d: page.find("#message").is_displayed(), f"the message for {name}")
            line = run(c.program("velkan-check"), name, cwd=folder).decode().splitlines()[0]
            f.equal(page.find("#message").text.splitlines()[0], line, f"velkan-check's message for {name}")
            f.equal(page.js("return document.querySelector('main').innerHTML"), before, f"nothing changes for {name}")
        page.open_files([folder / "huge.bin"])
        page.wait_for(lambda d: "huge.bin" in page.find("#message").text, "the message for a huge file")
        f.equal(page.find("#message").text, "huge.bin: larger than any CDU image (over 1 MiB)",
                "velkan-set's message for a file larger than any image")
        _, said = velkan_set(c, folder / "huge.bin")
        f.check(said.endswith("huge.bin: larger than any CDU image (over 1 MiB)\n"), "velkan-set says the same")
        page.open_files([folder / "a_directory.bin"])
        page.wait_for(lambda d: "a_directory.bin" in page.find("#message").text, "the message for a directory")
        said = page.find("#message").text
        f.check(said in ("a_directory.bin: Is a directory", "a_directory.bin: cannot be read"),
                f"a directory gets a companion's message, not {said!r}")
        f.equal(page.js("return document.querySelector('main').innerHTML"), before, "nothing changes for a directory")
        page.screenshot("bad_input.png")


def test_keyboard(c):
    """Every control has a label, and the views are reached by keyboard."""
    f = c.failures
    with c.page() as page:
        open_and_wait(page, SAMPLE)
        unlabelled = page.js("""return [...document.querySelectorAll('input, select, button, textarea')].filter((e) => {
            if (e.closest('[hidden]') && e.type !== 'file') return false;
            const name = e.getAttribute('aria-label') || (e.labels && [...e.labels].map((l) => l.textContent).join('')) ||
                (e.tagName === 'BUTTON' ? e.textContent : '');
            return !name.trim();
        }).map((e) => e.outerHTML.slice(0, 120))""")
        f.equal(unlabelled, [], "every control has a label")
        page.find("#tab-report").click()
        page.find("#tab-report").send_keys(Keys.ARROW_RIGHT)
        f.equal(page.find("#tab-text").get_attribute("aria-selected"), "true", "the arrow keys move between views")
        f.check(page.find("#view-text").is_displayed(), "the view chosen by keyboard is shown")
        # The tab list is one stop of the Tab key, as the WAI-ARIA tabs
        # pattern has it: the arrow keys, Home and End choose the view.
        f.equal([t.get_attribute("tabindex") for t in page.finds("[role=tab]")], ["-1", "0", "-1", "-1", "-1", "-1"],
                "only the selected tab is a tab stop")
        for key, shown in ((Keys.END, "fleet"), (Keys.ARROW_RIGHT, "report"), (Keys.ARROW_LEFT, "fleet"),
                           (Keys.HOME, "report"), (Keys.ARROW_RIGHT, "text"), (Keys.ARROW_RIGHT, "hex")):
            page.js("return document.activeElement").send_keys(key)
            f.equal(page.js("return document.activeElement.id"), "tab-" + shown, f"the focus on the {shown} tab")
            f.equal(page.find("#tab-" + shown).get_attribute("aria-selected"), "true", f"the {shown} tab chosen")
        page.find("#tab-hex").send_keys(Keys.ARROW_RIGHT)
        f.check(page.find("#view-edit").is_displayed(), "the edit view chosen by keyboard")
        select = page.find("#edit-led_blink_rate")
        select.send_keys(Keys.UP)
        f.check("LED Blink Rate" in (outcome(page)[0] or ""), "a setting changed by keyboard")
        # A setting's offset and bits show beside it, no tab stop needed.
        page.tab("report")
        f.check(page.find("#where-led_blink_rate").is_displayed(), "the offset and bits shown")
        f.equal(page.find("#where-led_blink_rate").text, "byte 1542, bits 4-5", "the offset and bits")
        # The report's tab stops are its links to its sections; the skip
        # link first of all leads past the header to the view.
        stops = page.js("""return [...document.querySelectorAll(`#view-report a[href], #view-report button,
            #view-report input, #view-report select, #view-report [tabindex]`)].filter((e) => e.tabIndex >= 0).length""")
        f.equal(stops, len(page.finds("#view-report nav.skip a")), "no tab stop in the report but its links")
        first = page.js("""return [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
            .find((e) => e.tabIndex >= 0).className""")
        f.equal(first, "skip-link", "the skip link is the first tab stop")
        page.find(".skip-link").send_keys(Keys.ENTER)
        f.equal(page.js("return document.activeElement.id"), "main", "the skip link leads to the view")


def fleet_from_page(page, archive, what):
    """Opens an archive or files in a fleet and waits for this fleet."""
    page.js("document.getElementById('fleet-result').replaceChildren()")
    page.open_files(archive if isinstance(archive, list) else [archive])
    page.wait_for(lambda d: page.finds("#fleet-result h2"), what, timeout=120)


def test_tar(c):
    """A tar archive of 1,000 images, in the GNU form `tar cf` writes and
    in the ustar form: the tally, velkan-diff --reference and the JSON Lines
    are the programs' own over the same images, named by their paths in the
    archive; so is a smaller archive dropped on the page. A file that is not
    a tar archive is named and left out."""
    f = c.failures
    root = c.work / "tar"
    shutil.rmtree(root, ignore_errors=True)
    fleet_images(root / "drives", 1000)
    names = sorted(f"drives/{p.name}" for p in (root / "drives").iterdir())
    subprocess.run(["tar", "--format=gnu", "--sort=name", "-cf", "gnu.tar", "drives"], cwd=root, check=True)
    with tarfile.open(root / "ustar.tar", "w", format=tarfile.USTAR_FORMAT) as archive:
        for name in names:
            archive.add(root / name, arcname=name)
    (root / "broken.tar").write_bytes(b"not a tar archive" * 100)
    tally = run(c.program("velkan-diff"), "--json", *names, cwd=root)
    reference = run(c.program("velkan-diff"), "--reference", names[3], *names, cwd=root).decode()
    lines = run(c.program("velkan-json"), *names, cwd=root)
    with c.page() as page:
        for archive in ("gnu.tar", "ustar.tar"):
            fleet_from_page(page, root / archive, f"the fleet of {archive}")
            f.equal(page.text_of("#fleet-result h2"), "Fleet: 1000 images", f"every image of {archive}")
            page.find("#export-tally").click()
            f.equal(page.take_download("tally.json"), tally, f"the tally of {archive} is velkan-diff --json's")
        Select(page.find("#fleet-reference")).select_by_index(3)
        page.find("#fleet-compare").click()
        page.wait_for(lambda d: page.finds("#fleet-reference-text"), "the reference comparison")
        f.equal(page.text_of("#fleet-reference-text"), reference, "velkan-diff --reference over a tar archive")
        page.find("#export-jsonl").click()
        f.equal(page.take_download("fleet.jsonl"), lines, "JSON Lines of a tar archive are velkan-json's")
        page.screenshot("tar.png")

        # Dropped, with a file that is no archive beside it.
        small = root / "small.tar"
        with tarfile.open(small, "w", format=tarfile.GNU_FORMAT) as archive:
            for name in names[:20]:
                archive.add(root / name, arcname=name)
        page.js("document.getElementById('fleet-result').replaceChildren()")
        page.js("""const data = new DataTransfer();
            const bytes = Uint8Array.from(atob(arguments[0]), (ch) => ch.charCodeAt(0));
            data.items.add(new File([bytes], 'small.tar'));
            data.items.add(new File(['not a tar archive'.repeat(100)], 'broken.tar'));
            document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));""",
                base64.b64encode(small.read_bytes()).decode())
        page.wait_for(lambda d: page.finds("#fleet-result h2"), "the dropped archive")
        f.equal(page.text_of("#fleet-result h2"), "Fleet: 20 images", "the images of a dropped archive")
        f.equal(page.text_of("#fleet-unread"), "broken.tar: not a tar archive; left out", "a file that is no archive named")
        page.find("#export-tally").click()
        f.equal(page.take_download("tally.json"), run(c.program("velkan-diff"), "--json", *names[:20], cwd=root),
                "the tally of a dropped archive")


def test_hex(c):
    """A hex dump pasted, as xxd, hexdump -C or xxd -p print it, opens the
    image as its file does; the image downloaded as hex text is xxd's dump
    and as a C array xxd -i's, which cc compiles into the image's bytes; the
    hex view outlines the setting under its cursor and marks what an edit
    changed."""
    f = c.failures
    folder = c.work / "hex"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    pasted = folder / "pasted.bin"
    pasted.write_bytes(SAMPLE.read_bytes())
    (folder / "sample_cdu.bin").write_bytes(SAMPLE.read_bytes())
    expected = run(c.program("velkan"), "pasted.bin", cwd=folder).decode()
    with c.page() as page:
        for form, dump in (("xxd", run("xxd", pasted)), ("hexdump -C", run("hexdump", "-C", pasted)),
                           ("xxd -p", run("xxd", "-p", pasted))):
            page.js("document.getElementById('text-report').textContent = ''")
            if not page.find("#paste").is_displayed():
                page.find("#paste-open").click()
            page.js("document.getElementById('paste-text').value = arguments[0]", dump.decode())
            page.find("#paste-go").click()
            page.wait_for(lambda d: page.text_of("#text-report") != "", f"the image of a {form} dump")
            f.equal(page.text_of("#text-report"), expected, f"a pasted {form} dump opens as the file does")
            f.check(page.find("#view-hex").is_displayed(), f"the hex view shown for a {form} dump")
        page.find("#paste-open").click()
        page.js("document.getElementById('paste-text').value = 'hello'")
        page.find("#paste-go").click()
        page.wait_for(lambda d: page.find("#message").is_displayed(), "the message for a bad dump")
        f.equal(page.find("#message").text, "pasted.bin: line 1: not hex digits in pairs", "a bad dump refused")
        page.js("document.getElementById('paste-text').value = arguments[0]", run("xxd", "-l", "1700", pasted).decode())
        page.find("#paste-go").click()
        page.wait_for(lambda d: "Switch on force" in page.find("#message").text, "the message for a short dump")

        open_and_wait(page, SAMPLE)
        page.tab("hex")
        page.find("#download-hex").click()
        f.equal(page.take_download("sample_cdu.bin.txt"), run("xxd", "sample_cdu.bin", cwd=folder),
                "the hex text is xxd's dump")
        page.find("#download-c").click()
        source = page.take_download("sample_cdu.bin.c")
        f.equal(source, run("xxd", "-i", "sample_cdu.bin", cwd=folder), "the C array is xxd -i's")
        (folder / "image.c").write_bytes(source)
        (folder / "main.c").write_text("#include <stdio.h>\n"
                                       "extern unsigned char sample_cdu_bin[];\nextern unsigned int sample_cdu_bin_len;\n"
                                       "int main(void) { return fwrite(sample_cdu_bin, 1, sample_cdu_bin_len, stdout) == 0; }\n")
        built = subprocess.run(["cc", "-Wall", "-Wextra", "-Werror", "-o", "dump", "main.c", "image.c"], cwd=folder,
                               capture_output=True, text=True)
        f.equal(built.stderr, "", "the C array compiles with cc")
        f.equal(run(folder / "dump"), SAMPLE.read_bytes(), "the C array holds the image's bytes")

        # The bytes of the setting under the cursor outlined: a SMART entry's four.
        page.find("#view-hex .legend a:not([href=''])")  # the legend's links exist
        page.js("""[...document.querySelectorAll('#view-hex .legend a')].find((a) => a.textContent === 'SMART').click()""")
        f.equal(page.js("return document.activeElement.id"), "hex", "the legend's link takes the focus to the dump")
        f.equal(len(page.finds("#hex td.owned")), 4, "a SMART entry's four bytes outlined")
        f.check(page.text_of("#hex-status").startswith("0x0704 (byte 1796) = "), "the cursor on the SMART table")
        page.find("#hex").send_keys(Keys.ARROW_LEFT)
        f.check("(led_blink_rate" not in page.text_of("#hex-status"), "the cursor moved")

        # What an edit changes, marked in the Edit and Hex views.
        page.tab("edit")
        choose(page, "led_blink_rate", 0)
        page.wait_for(lambda d: page.finds("#edit-hex td.ch"), "the edit")
        f.equal([e.get_attribute("data-offset") for e in page.finds("#edit-hex td.ch")], ["1542"], "the changed byte marked in Edit")
        f.check(page.finds("#edit-hex td.owned"), "the changed setting's bytes outlined in Edit")
        page.tab("hex")
        f.equal([e.get_attribute("data-offset") for e in page.finds("#hex td.ch")], ["1542"], "the changed byte marked in Hex")
        page.find("#download-hex-image").click()
        f.equal(page.take_download("sample_cdu-edited.bin"), velkan_set(c, "-q", "-o", "-", SAMPLE, "led_blink_rate=raw:0")[0],
                "the edited image downloaded from the hex view")


AXE = SOURCE / "tests" / "browser" / "node_modules" / "axe-core" / "axe.min.js"


def axe_violations(page):
    """What axe-core finds in the page as it stands: [id, impact, nodes]."""
    if not page.js("return typeof axe !== 'undefined'"):
        page.js(AXE.read_text() + "\nwindow.axe = axe;")
    return page.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        axe.run(document).then((r) => done(r.violations.map((v) => [v.id, v.impact,
            v.nodes.slice(0, 3).map((n) => n.target.join(' '))])), (e) => done([['axe failed', String(e), []]]));""")


def views_in_turn(c, page):
    """Each view the page has, with what it shows loaded: (name, set up)."""
    fleet = c.work / "views-fleet"
    fleet_images(fleet, 200)
    yield "report"
    page.tab("text")
    yield "text"
    page.tab("hex")
    yield "hex"
    page.tab("edit")
    choose(page, "max_sata_link_rate", "other")
    type_into(page, "#edit-max_sata_link_rate-other", "0x2c")
    page.wait_for(lambda d: page.finds("#edit-errors"), "a refusal")
    yield "edit with a refusal"
    page.tab("compare")
    page.js("document.getElementById('compare-result').replaceChildren()")
    page.open_files([SOURCE / "tests/fuzz/corpus/all_ones.bin"], "open-second")
    page.wait_for(lambda d: page.finds("#compare-text"), "the comparison")
    yield "compare"
    fleet_from_page(page, sorted(fleet.iterdir()), "a fleet of 200")
    page.find(".chart .bar").click()
    page.wait_for(lambda d: page.finds(".image-list li"), "the images of a bar")
    yield "fleet of 200 images"


def test_axe(c):
    """axe-core finds nothing in any view: the report, the text, the hex
    view, an edit refused, a comparison, a fleet of 200 images."""
    f = c.failures
    if not AXE.exists():
        raise SystemExit(f"{AXE} not found: scripts/install-deps installs axe-core")
    with c.page() as page:
        open_and_wait(page, SAMPLE)
        for view in views_in_turn(c, page):
            f.equal(axe_violations(page), [], f"axe-core's violations in {view}")


def test_phone(c):
    """At 390 pixels wide nothing scrolls sideways but a hex dump in its
    box, in every view; and the Hex, Edit and Fleet views at 1366 and 390
    pixels, as screenshots."""
    f = c.failures
    for width, height in ((390, 844), (1366, 900)):
        with c.page(width=width, height=height) as page:
            open_and_wait(page, SAMPLE)
            for view in views_in_turn(c, page):
                sizes = page.js("return [document.documentElement.scrollWidth, window.innerWidth]")
                f.check(sizes[0] <= sizes[1], f"no sideways scroll at {width} px in {view}: {sizes}")
                name = view.split()[0]
                if name in ("hex", "edit", "fleet"):
                    # The edit at its refusal, the others from the top.
                    page.js("""if (arguments[0] === 'hex')
                          [...document.querySelectorAll('#view-hex .legend a')].find((a) => a.textContent === 'Led Settings').click();
                        window.scrollTo(0, 0);
                        if (arguments[0] === 'edit') document.getElementById('edit-outcome').scrollIntoView({ block: 'center' });""",
                            name)
                    page.screenshot(f"{name}-{width}.png")


class Quiet(http.server.BaseHTTPRequestHandler):
    """Counts every request that reaches it."""
    hits = []

    def do_GET(self):  # noqa: N802
        Quiet.hits.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"x")

    def log_message(self, *args):
        pass


def test_network(c):
    """No request leaves the page, as Chromium's log of requests shows, in
    every view; and the page's policy refuses one that its script would make."""
    f = c.failures
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    fleet = c.work / "network"
    fleet_images(fleet, 20)
    try:
        with c.page() as page:
            open_and_wait(page, SAMPLE)
            page.tab("edit")
            choose(page, "led_blink_rate", 0)
            page.find("#download-image").click()
            page.take_download("sample_cdu-edited.bin")
            page.tab("compare")
            page.open_files([SOURCE / "tests/fuzz/corpus/pm_v2.bin"], "open-second")
            page.wait_for(lambda d: page.finds("#compare-text"), "the comparison")
            page.open_files(sorted(fleet.iterdir()))
            page.wait_for(lambda d: page.finds("#fleet-result h2"), "the fleet")
            page_url = page.html.as_uri()
            urls = page.requests()
            f.check(page_url in urls, "the log of requests holds the page itself")
            others = [u for u in urls if u != page_url and not u.startswith("blob:")]
            f.equal(others, [], "no request besides the page and its worker's blob")
            # What a script in the page would send, were it allowed to: the
            # answer once the fetch has settled and both reports have come,
            # or what came of them in 20 seconds.
            refused = page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const violations = [];
                let fetched = null;
                const answer = () => { if (fetched !== null && violations.length >= 2) done([fetched, violations]); };
                setTimeout(() => done([fetched || 'not settled', violations]), 20000);
                document.addEventListener('securitypolicyviolation', (e) => { violations.push(e.violatedDirective); answer(); });
                const img = new Image();
                img.src = 'http://127.0.0.1:%d/image';
                document.body.append(img);
                fetch('http://127.0.0.1:%d/fetch').then(() => 'fetched', (e) => 'refused: ' + e.name)
                  .then((r) => { fetched = r; answer(); });
            """ % (port, port))
            f.check(refused[0].startswith("refused"), f"the policy refuses a fetch: {refused}")
            f.check(len(refused[1]) >= 2, f"the policy reports both requests: {refused}")
    finally:
        server.shutdown()
    f.equal(Quiet.hits, [], "nothing reached the server")


TESTS = {name[5:]: fn for name, fn in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    name, html, bin_dir, work = sys.argv[1:5]
    context = Context(html, bin_dir, work)
    TESTS[name](context)
    context.failures.finish()
    print(f"browser test {name}: passed")
