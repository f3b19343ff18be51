"""The figures of bench/web_bench.sh: the page's CPU per image against
velkan-json's over the same fleet, the page's size and its first view.

Run as: web_bench.py HTML VELKAN_JSON FLEET_DIR ROUNDS WORK_DIR"""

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


def main():
    html, velkan_json, fleet, rounds, work = sys.argv[1:6]
    rounds = int(rounds)
    files = sorted(Path(fleet).rglob("*.bin"))
    count = len(files)
    native_cpu = native(velkan_json, files, rounds)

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
    print(f"| size of velkan.html, KB | {size / 1000:.0f} | | | within 600 |")
    print(f"| first view of one image, ms (median, max of 10) | {statistics.median(first_views):.1f}, "
          f"{max(first_views):.1f} | | | within 100 |")


if __name__ == "__main__":
    main()
