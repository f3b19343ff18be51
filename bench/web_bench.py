"""The figures of bench/web_bench.sh: the page's CPU per image against
velkan-json's over the same fleet; a tar archive of the fleet, from the
change event to the charts drawn, against velkan-diff --files-from over the
same images; the page's size and its first view; and a folder of the
images end to end, Chromium's listing of it included, and the tar archive,
beside each earlier page given, in turn.

Run as: web_bench.py HTML VELKAN_JSON VELKAN_DIFF FLEET_DIR TAR ROUNDS WORK_DIR [EARLIER_HTML...]"""

import contextlib
import os
import resource
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "browser"))
from browser import Page  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def browser_cpu(profile):
    """CPU seconds of every Chromium process of this profile, so far."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
            if profile.encode() not in cmdline:
                continue
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / TICK
        except OSError:
            continue
    return total


def native(velkan_json, files, rounds):
    """velkan-json's CPU seconds per image over the whole list, per round."""
    listing = "\n".join(map(str, files)) + "\n"
    per_image = []
    for _ in range(rounds):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([velkan_json, "--files-from", "-"], input=listing.encode(),
                       stdout=subprocess.DEVNULL, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        per_image.append(cpu / len(files))
    return per_image


def native_diff(velkan_diff, files, rounds):
    """velkan-diff --files-from's wall seconds per image, per round."""
    listing = "\n".join(map(str, files)) + "\n"
    per_image = []
    for _ in range(rounds):
        start = time.perf_counter()
        done = subprocess.run([velkan_diff, "--files-from", "-"], input=listing.encode(), stdout=subprocess.DEVNULL)
        if done.returncode not in (0, 1):  # 1: the images differ
            raise SystemExit(f"velkan-diff failed with status {done.returncode}")
        per_image.append((time.perf_counter() - start) / len(files))
    return per_image


def fleet_shown(page, what):
    page.wait_for(lambda d: page.finds("#fleet-result h2"), what, timeout=900)


# Installed in a page before a tar archive is given to it: when the frame
# after the fleet's heading was drawn, on the page's own clock.
WATCH_DRAWN = """window.benchDrawn = null;
    const result = document.getElementById('fleet-result');
    new MutationObserver((records, observer) => {
      if (!result.querySelector('h2')) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => { window.benchDrawn = performance.now(); }, 0));
    }).observe(result, { childList: true });"""


def tar_rounds(page, tar, count, rounds):
    """The page's wall seconds per image from the change event that gives it
    the archive to the fleet view built (its elements in the page), and to
    the frame after it drawn (styled, laid out and painted), as pairs."""
    per_image = []
    for _ in range(rounds):
        page.js("document.getElementById('fleet-result').replaceChildren(); performance.clearMarks()")
        page.js(WATCH_DRAWN)
        page.open_files([tar])
        fleet_shown(page, "the fleet of the archive")
        page.wait_for(lambda d: page.js("return window.benchDrawn !== null"), "the frame after the fleet")
        built = page.js("""return performance.measure('tar', 'velkan-fleet-start',
            'velkan-fleet-shown').duration""")
        drawn = page.js("""return window.benchDrawn -
            performance.getEntriesByName('velkan-fleet-start')[0].startTime""")
        per_image.append((built / 1000 / count, drawn / 1000 / count))
    return per_image


# Installed in a page before each folder is given to it, whatever page it
# is: when the change event came (a listener ahead of the page's own) and
# when the frame after the fleet's heading was drawn.
WATCH = """document.getElementById('fleet-result').replaceChildren();
    window.benchTimes = {};
    document.addEventListener('change', () => { benchTimes.change = performance.timeOrigin + performance.now(); },
      { capture: true, once: true });
    const result = document.getElementById('fleet-result');
    new MutationObserver((records, observer) => {
      if (!result.querySelector('h2')) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => { benchTimes.drawn = performance.timeOrigin + performance.now(); }, 0));
    }).observe(result, { childList: true });"""


def folder_end_to_end(pages, fleet, rounds):
    """Each page's wall seconds from the folder given to its picker to the
    frame after its fleet view is drawn, and of which before the change
    event (Chromium listing the folder); the pages' rounds taken in turn,
    so that the machine's other work falls on them alike."""
    times = [{"total": [], "listing": [], "page": []} for _ in pages]
    folder = str(Path(fleet).resolve())
    for _ in range(rounds):
        for page, t in zip(pages, times):
            page.js(WATCH)
            start = time.time() * 1000
            page.find("#open-folder").send_keys(folder)
            page.wait_for(lambda d: page.js("return window.benchTimes.drawn"), "the fleet of the folder", timeout=900)
            got = page.js("return window.benchTimes")
            t["total"].append((got["drawn"] - start) / 1000)
            t["listing"].append((got["change"] - start) / 1000)
            t["page"].append((got["drawn"] - got["change"]) / 1000)
    return times


def main():
    html, velkan_json, velkan_diff, fleet, tar, rounds, work = sys.argv[1:8]
    earlier = sys.argv[8:]
    rounds = int(rounds)
    files = sorted(Path(fleet).rglob("*.bin"))
    count = len(files)
    native_cpu = native(velkan_json, files, rounds)
    diff_wall = native_diff(velkan_diff, files, rounds)
    with contextlib.ExitStack() as stack:
        pages = [stack.enter_context(Page(h, Path(work) / f"folder{n}")) for n, h in enumerate([html] + earlier)]
        folder = folder_end_to_end(pages, fleet, rounds)
        # The tar archive in each page that reads one, their rounds in turn.
        reads_tar = [b"velkan_fleet_tar_feed" in Path(h).read_bytes() for h in [html] + earlier]
        tar_pages = [[] for _ in pages]
        for _ in range(rounds):
            for page, reads, t in zip(pages, reads_tar, tar_pages):
                if reads:
                    t += tar_rounds(page, tar, count, 1)

    decode_cpu, decode_wall, decode_module, export_cpu, export_module, first_views = [], [], [], [], [], []
    with Page(html, work) as page:
        profile = str(Path(work) / "profile")
        sample = files[0]
        for _ in range(10):
            page.js("performance.clearMeasures('velkan-first-view')")
            page.open_files([sample])
            page.wait_for(lambda d: page.js("return performance.getEntriesByName('velkan-first-view').length"), "the first view")
            first_views.append(page.js("return performance.getEntriesByName('velkan-first-view')[0].duration"))
        for _ in range(rounds):
            page.js("document.getElementById('fleet-result').replaceChildren(); performance.clearMarks()")
            # Timed from the files in the page's hands (Chromium's making of
            # 10,000 File objects for a folder is not the page's) to the
            # fleet view drawn.
            page.find("#open-folder").send_keys(str(Path(fleet).resolve()))
            page.wait_for(lambda d: page.js("return performance.getEntriesByName('velkan-fleet-start').length"),
                          "the files", timeout=600)
            cpu = browser_cpu(profile)
            page.wait_for(lambda d: page.finds("#fleet-result h2"), "the fleet", timeout=600)
            decode_cpu.append((browser_cpu(profile) - cpu) / count)
            decode_wall.append(page.js("""return performance.measure('fleet', 'velkan-fleet-start',
                'velkan-fleet-shown').duration""") / 1000 / count)
            decode_module.append(page.js("return velkanPage.state.fleet.decodeMs") / 1000 / count)
            page.js("velkanPage.state.lastExport = null")
            cpu = browser_cpu(profile)
            page.find("#export-jsonl").click()
            page.wait_for(lambda d: page.js("return velkanPage.state.lastExport"), "the export", timeout=600)
            export_cpu.append((browser_cpu(profile) - cpu) / count)
            export_module.append(page.js("return velkanPage.state.lastExport.ms") / 1000 / count)
            page.take_download("fleet.jsonl", timeout=600)
        tar_wall = tar_rounds(page, tar, count, rounds)

    us = lambda xs: statistics.median(xs) * 1e6  # noqa: E731
    n = us(native_cpu)
    size = os.path.getsize(html)
    rows = [
        ("CPU µs per image, the fleet view (whole browser) / velkan-json", us(decode_cpu), n, "within 3x"),
        ("  wall µs per image, files in hand to the view drawn", us(decode_wall), n, ""),
        ("  of which in the module (decode, tally, check)", us(decode_module), n, ""),
        ("CPU µs per image, JSON Lines export (whole browser) / velkan-json", us(export_cpu), n, "within 3x"),
        ("  of which in the module (velkan-json's documents)", us(export_module), n, ""),
    ]
    print(f"{count} images, {rounds} rounds, medians")
    print(f"| | measured | velkan-json | ratio | target |\n|---|---|---|---|---|")
    for what, value, ref, target in rows:
        print(f"| {what} | {value:.2f} | {ref:.2f} | {value / ref:.2f} | {target} |")
    d = us(diff_wall)
    built = us([b for b, _ in tar_wall])
    drawn = us([w for _, w in tar_wall])
    print(f"| wall µs per image, a tar archive from the change event to the charts drawn / velkan-diff --files-from | "
          f"{drawn:.2f} | {d:.2f} | {drawn / d:.2f} | within 3x |")
    print(f"|   to the charts built, before they are styled, laid out and painted | "
          f"{built:.2f} | {d:.2f} | {built / d:.2f} | |")
    print(f"| size of velkan.html, KB | {size / 1000:.0f} | | | within 600 |")
    print(f"| first view of one image, ms (median, max of 10) | {statistics.median(first_views):.1f}, "
          f"{max(first_views):.1f} | | | within 100 |")
    # The folder, end to end, beside each earlier page given, in seconds.
    s = lambda xs: statistics.median(xs)  # noqa: E731
    print(f"\nA folder of {count} files given to the picker, {rounds} rounds each page in turn, medians, seconds")
    print("| page | KB | end to end | before the change event | change event to charts drawn | end to end, earlier / this |")
    print("|---|---|---|---|---|---|")
    for n, (h, t) in enumerate(zip([html] + earlier, folder)):
        ratio = f"{s(t['total']) / s(folder[0]['total']):.2f}" if n else ""
        print(f"| {'this page' if n == 0 else h} | {os.path.getsize(h) / 1000:.0f} | {s(t['total']):.2f} | "
              f"{s(t['listing']):.2f} | {s(t['page']):.2f} | {ratio} |")
    print(f"\nThe tar archive of the {count} images, from the change event to the charts drawn (and built), "
          f"{rounds} rounds each page in turn (after its folder rounds), medians, wall µs per image")
    print("| page | drawn | / velkan-diff --files-from | built | / velkan-diff --files-from |\n|---|---|---|---|---|")
    for n, (h, t) in enumerate(zip([html] + earlier, tar_pages)):
        if t:
            b, w = us([x for x, _ in t]), us([y for _, y in t])
            shown = f"{w:.2f} | {w / d:.2f} | {b:.2f} | {b / d:.2f}"
        else:
            shown = "reads no tar archive | | |"
        print(f"| {'this page' if n == 0 else h} | {shown} |")


if __name__ == "__main__":
    main()
