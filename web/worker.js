// The page's worker: decodes a fleet of images off the page's thread, so the
// page stays responsive, and answers the page's questions about the fleet.
// Its script is the module's with this after it. The module keeps of each
// image only its name, its length and the bytes velkan reads; the worker
// keeps nothing of its own once a fleet is decoded.
'use strict';
const velkanReady = VelkanModule().then((module) => velkanApi(module));
// How many files are read at a time, between progress reports.
const kBatch = 500;
// How much of a tar archive is read at a time.
const kPiece = 4 << 20;

// A file's bytes as velkan reads them: the whole file when it is no longer
// than an image can be, else only as much of it (one slice of a long file;
// a slice of a short one would only cost a second blob).
function readImage(file, keep) {
  return (file.size > keep ? file.slice(0, keep) : file).arrayBuffer();
}

// The files, in the order given, batch by batch: the next batch read while
// the module decodes this one.
async function decodeFiles(velkan, files, names, keep, unread, progress) {
  const read = (first) => Promise.allSettled(files.slice(first, first + kBatch).map((f) => readImage(f, keep)));
  let next = files.length > 0 ? read(0) : null;
  let ms = 0;
  for (let i = 0; i < files.length; i += kBatch) {
    const results = await next;
    next = i + kBatch < files.length ? read(i + kBatch) : null;
    const batch = [];
    results.forEach((r, n) => {
      const file = files[i + n];
      if (r.status === 'fulfilled') batch.push({ name: names[i + n], bytes: new Uint8Array(r.value), length: file.size });
      else unread.push({ name: names[i + n], why: 'cannot be read' });
    });
    const start = performance.now();
    velkan.fleet.add(batch);
    ms += performance.now() - start;
    progress(Math.min(files.length, i + kBatch));
  }
  return ms;
}

// A tar archive, piece by piece into the module, which adds each image in
// it by its path in the archive.
async function decodeArchive(velkan, file, name, unread, progress) {
  velkan.fleet.tarBegin();
  let ms = 0;
  let status = { ok: true };
  let next = file.size > 0 ? file.slice(0, kPiece).arrayBuffer() : null;
  for (let at = 0; at < file.size && status.ok; at += kPiece) {
    let bytes;
    try {
      bytes = new Uint8Array(await next);
    } catch (error) {
      status = { ok: false, error: 'cannot be read' };
      break;
    }
    next = at + kPiece < file.size ? file.slice(at + kPiece, at + 2 * kPiece).arrayBuffer() : null;
    const start = performance.now();
    status = velkan.fleet.tarFeed(bytes);
    ms += performance.now() - start;
    progress(Math.min(file.size, at + kPiece));
  }
  if (next) next.catch(() => {});
  const end = velkan.fleet.tarEnd();
  if (status.ok) status = end;
  if (!status.ok) unread.push({ name, why: status.error });
  return ms;
}

const cancelled = new Set();  // the exports cancelled, by request id

onmessage = async (event) => {
  const velkan = await velkanReady;
  const m = event.data;
  if (m.type === 'decode') {
    velkan.fleet.reset();
    const { files, names, archives, keep } = m;
    const unread = [];
    // Progress in images for files and in bytes for archives, as one count.
    const total = files.length + archives.reduce((n, a) => n + a.file.size, 0);
    let before = 0;
    const progress = (done) => postMessage({ type: 'progress', done: before + done, total });
    let decodeMs = await decodeFiles(velkan, files, names, keep, unread, progress);
    before = files.length;
    for (const archive of archives) {
      decodeMs += await decodeArchive(velkan, archive.file, archive.name, unread, progress);
      before += archive.file.size;
    }
    postMessage({
      type: 'decoded', names: velkan.fleet.names(), unread,
      tally: JSON.parse(velkan.fleet.tally(true)), findings: velkan.fleet.findings(), decodeMs,
    });
  } else if (m.type === 'holders') {
    postMessage({ type: 'holders', id: m.id, images: velkan.fleet.holders(m.what, m.value) });
  } else if (m.type === 'reference') {
    postMessage({ type: 'reference', id: m.id, result: velkan.fleet.reference(m.index) });
  } else if (m.type === 'tally') {
    postMessage({ type: 'tally', id: m.id, text: velkan.fleet.tally(true) });
  } else if (m.type === 'cancel-export') {
    cancelled.add(m.which);
  } else if (m.type === 'export') {
    // In pieces, so that no one text grows too long, each handed over to
    // the page rather than copied; between pieces the worker takes the
    // page's messages, a cancel among them.
    const parts = [];
    const count = velkan.fleet.images();
    const step = 500;
    let ms = 0;
    for (let first = 0; first < count; first += step) {
      if (cancelled.delete(m.id)) {
        postMessage({ type: 'export', id: m.id, cancelled: true });
        return;
      }
      const start = performance.now();
      parts.push(m.form === 'csv' ? velkan.fleet.csv(first, step, first === 0) : velkan.fleet.lines(first, step));
      ms += performance.now() - start;
      postMessage({ type: 'export-progress', id: m.id, done: Math.min(count, first + step), total: count });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (cancelled.delete(m.id)) {
      postMessage({ type: 'export', id: m.id, cancelled: true });
      return;
    }
    if (m.form === 'csv' && count === 0) parts.push(velkan.fleet.csv(0, 0, true));
    postMessage({ type: 'export', id: m.id, parts, ms, images: count }, parts.map((p) => p.buffer));
  }
};
