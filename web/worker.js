// The page's worker: decodes a fleet of images off the page's thread, so the
// page stays responsive, and answers the page's questions about the fleet.
// Its script is the module's with this after it. The module keeps of each
// image only its name, its length and the bytes velkan reads; the worker
// keeps nothing of its own once a fleet is decoded.
'use strict';
const velkanReady = VelkanModule().then((module) => velkanApi(module));
// How much of a tar archive is read at a time, and how many pieces are
// being read at once: the browser reads a piece a little slower than the
// module takes it in, so a few are asked for ahead of the one being fed.
const kPiece = 4 << 20;
const kAhead = 3;

// A tar archive, piece by piece into the module, which adds each image in
// it by its path in the archive.
async function decodeArchive(velkan, file, name, unread, progress) {
  velkan.fleet.tarBegin();
  let ms = 0;
  let status = { ok: true };
  const reads = [];
  let asked = 0;
  const askAhead = () => {
    for (; reads.length < kAhead && asked < file.size; asked += kPiece)
      reads.push(file.slice(asked, asked + kPiece).arrayBuffer());
  };
  askAhead();
  for (let at = 0; at < file.size && status.ok; at += kPiece) {
    let bytes;
    try {
      bytes = new Uint8Array(await reads.shift());
    } catch (error) {
      status = { ok: false, error: 'cannot be read' };
      break;
    }
    askAhead();
    const start = performance.now();
    status = velkan.fleet.tarFeed(bytes);
    ms += performance.now() - start;
    progress(Math.min(file.size, at + kPiece));
  }
  for (const read of reads) read.catch(() => {});
  const end = velkan.fleet.tarEnd();
  if (status.ok) status = end;
  if (!status.ok) unread.push({ name, why: status.error });
  return ms;
}

const cancelled = new Set();  // the exports cancelled, by request id

// What the page's charts show at first: each chart's first values, without
// the images named, and how many values and images the rest hold; the rest
// of a chart's values when the page asks. A fleet of many different images
// has a tally far larger than its charts show, so no whole tally is made
// for them.
const kShown = 12;
let rest = null;  // every chart's values after its first, once asked for
function valuesOf(charts, what) {
  if (what === 'bytes_read') return charts.bytes_read.values;
  if (what.startsWith('smart_')) return charts.smart.find((d) => d.index === Number(what.slice(6))).values;
  return charts.differences.find((d) => d.key === what).values;
}

// The fleet being decoded: its images, read by the page and handed over a
// batch at a time (the page counts them as it reads them), then its
// archives, read here and counted as they are.
let decoding = Promise.resolve();
let fleet = null;  // {total, done, unread, decodeMs}
async function decodePart(velkan, m) {
  if (m.type === 'decode-begin') {
    velkan.fleet.reset();
    rest = null;
    fleet = { total: m.total, done: 0, unread: [], decodeMs: 0 };
  } else if (!fleet) {
    // What is left of a fleet that failed.
  } else if (m.type === 'decode-images') {
    // Each image {bytes, length}, or null for a file that could not be read.
    const batch = [];
    m.images.forEach((image, n) => {
      if (image) batch.push({ name: m.names[n], bytes: image.bytes, length: image.length });
      else fleet.unread.push({ name: m.names[n], why: 'cannot be read' });
    });
    const start = performance.now();
    velkan.fleet.add(batch);
    fleet.decodeMs += performance.now() - start;
    fleet.done += m.names.length;
  } else if (m.type === 'decode-archive') {
    const before = fleet.done;
    fleet.decodeMs += await decodeArchive(velkan, m.file, m.name, fleet.unread,
      (done) => postMessage({ type: 'progress', done: before + done, total: fleet.total }));
    fleet.done = before + m.file.size;
  } else {
    // The page is given each chart's most common values, and the rest of
    // a chart's values when it asks: a fleet of many different images has
    // a tally far larger than its charts show.
    postMessage({ type: 'decoded', names: velkan.fleet.names(), unread: fleet.unread,
      tally: JSON.parse(velkan.fleet.charts(0, kShown)), findings: velkan.fleet.findings(), decodeMs: fleet.decodeMs });
    fleet = null;
  }
}

onmessage = async (event) => {
  const velkan = await velkanReady;
  const m = event.data;
  if (m.type === 'decode-begin' || m.type === 'decode-images' || m.type === 'decode-archive' || m.type === 'decode-end') {
    // A fleet arrives in several messages, taken in turn.
    decoding = decoding.then(() => decodePart(velkan, m)).catch((error) => {
      fleet = null;
      postMessage({ type: 'decode-failed', error: String(error) });
    });
  } else if (m.type === 'values') {
    rest ??= JSON.parse(velkan.fleet.charts(kShown, 0xffffffff));
    postMessage({ type: 'values', id: m.id, values: valuesOf(rest, m.what) });
  } else if (m.type === 'holders') {
    postMessage({ type: 'holders', id: m.id, images: velkan.fleet.holders(m.what, m.value) });
  } else if (m.type === 'reference') {
    postMessage({ type: 'reference', id: m.id, result: velkan.fleet.reference(m.index) });
  } else if (m.type === 'tally') {
    postMessage({ type: 'tally', id: m.id, text: velkan.fleet.tally(true) });
  } else if (m.type === 'cancel-export') {
    cancelled.add(m.which);
  } else if (m.type === 'export') {
    // In pieces, each handed over to the page as it is made (the page
    // keeps each as a blob, which the browser may hold on disk): no one
    // text grows long, and no copy of the whole is held here. Between
    // pieces the worker takes the page's messages, a cancel among them.
    // CSV with or without the descriptions, or JSON Lines.
    const count = velkan.fleet.images();
    const step = 500;
    const csv = m.form === 'csv' || m.form === 'csv-descriptions';
    const descriptions = m.form === 'csv-descriptions';
    let ms = 0;
    const send = (part) => postMessage({ type: 'export-part', id: m.id, part }, [part.buffer]);
    for (let first = 0; first < count; first += step) {
      if (cancelled.delete(m.id)) {
        postMessage({ type: 'export', id: m.id, cancelled: true });
        return;
      }
      const start = performance.now();
      const part = csv ? velkan.fleet.csv(first, step, first === 0, descriptions) : velkan.fleet.lines(first, step);
      ms += performance.now() - start;
      send(part);
      postMessage({ type: 'export-progress', id: m.id, done: Math.min(count, first + step), total: count });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (cancelled.delete(m.id)) {
      postMessage({ type: 'export', id: m.id, cancelled: true });
      return;
    }
    if (csv && count === 0) send(velkan.fleet.csv(0, 0, true, descriptions));
    postMessage({ type: 'export', id: m.id, ms, images: count });
  }
};
