// The page's worker: decodes a fleet of images off the page's thread, so the
// page stays responsive, and answers the page's questions about the fleet.
// Its script is the module's with this after it.
'use strict';
const velkanReady = VelkanModule().then((module) => velkanApi(module));
// How many images go to the module at a time, between progress reports.
const kBatch = 500;

// The first bytes of a file, as many as velkan reads (or velkan-set keeps,
// for a file no longer than an image file can be), and its length.
async function readImage(file, keep) {
  const bytes = new Uint8Array(await file.slice(0, keep).arrayBuffer());
  return { bytes, length: file.size };
}

onmessage = async (event) => {
  const velkan = await velkanReady;
  const m = event.data;
  if (m.type === 'decode') {
    velkan.fleet.reset();
    const { files, names, keep } = m;
    const unread = [];
    const kept = [];
    let decodeMs = 0;  // in the module, for the benchmark
    for (let i = 0; i < files.length; i += kBatch) {
      const end = Math.min(files.length, i + kBatch);
      const read = await Promise.allSettled(files.slice(i, end).map((file) => readImage(file, keep)));
      const batch = [];
      read.forEach((r, n) => {
        if (r.status === 'fulfilled') {
          batch.push({ name: names[i + n], bytes: r.value.bytes, length: r.value.length });
          kept.push(names[i + n]);
        } else {
          unread.push(names[i + n]);
        }
      });
      const start = performance.now();
      velkan.fleet.add(batch);
      decodeMs += performance.now() - start;
      postMessage({ type: 'progress', done: Math.min(files.length, i + kBatch), total: files.length });
    }
    postMessage({
      type: 'decoded', names: kept, unread,
      tally: JSON.parse(velkan.fleet.tally(true)), tallyText: velkan.fleet.tally(false),
      findings: velkan.fleet.findings(), decodeMs,
    });
  } else if (m.type === 'holders') {
    postMessage({ type: 'holders', id: m.id, images: velkan.fleet.holders(m.what, m.value) });
  } else if (m.type === 'reference') {
    postMessage({ type: 'reference', id: m.id, result: velkan.fleet.reference(m.index) });
  } else if (m.type === 'tally') {
    postMessage({ type: 'tally', id: m.id, text: velkan.fleet.tally(true) });
  } else if (m.type === 'export') {
    // In pieces, so that no one text grows too long. CSV with or without
    // the descriptions, or JSON Lines.
    const parts = [];
    const count = velkan.fleet.images();
    const step = 500;
    const csv = m.form === 'csv' || m.form === 'csv-descriptions';
    const descriptions = m.form === 'csv-descriptions';
    let ms = 0;
    for (let first = 0; first < count; first += step) {
      const start = performance.now();
      parts.push(csv ? velkan.fleet.csv(first, step, first === 0, descriptions) : velkan.fleet.lines(first, step));
      ms += performance.now() - start;
      postMessage({ type: 'export-progress', id: m.id, done: Math.min(count, first + step), total: count });
    }
    if (csv && count === 0) parts.push(velkan.fleet.csv(0, 0, true, descriptions));
    postMessage({ type: 'export', id: m.id, parts, ms, images: count });
  }
};
