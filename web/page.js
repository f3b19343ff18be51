// velkan.html: reads, edits, checks and compares CDU images, and shows a
// fleet of them, through the library compiled to WebAssembly. Every report,
// document, refusal and comparison is the library's own (api.js); this
// script only lays them out and turns the controls into assignments.
'use strict';

const $ = (id) => document.getElementById(id);

// An element with attributes (on* are listeners) and children (text or nodes).
function el(tag, attributes, ...children) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on')) e.addEventListener(name.slice(2), value);
    else if (name === 'text') e.textContent = value;
    else e.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    e.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return e;
}

const state = {
  velkan: null,       // the calls into the module
  catalogue: null,    // every setting, with its field and descriptions
  byKey: new Map(),   // catalogue settings by key
  sectionColours: new Map(),
  image: null,        // {name, base, length, edits, result, bytes, doc, check}
  second: null,       // {name, bytes}
  fleet: null,        // {names, tally, findings, ...}
  worker: null,
  requests: new Map(),
  operation: null,    // what the fleet's progress and its Cancel are for: {kind, id}
  exportParts: new Map(),  // the pieces of each export so far, by request id
  lastDownload: null,
};
// For the tests: what the page holds and when it is ready.
window.velkanPage = { state, ready: null };

function showMessage(lines) {
  const box = $('message');
  box.replaceChildren(...[].concat(lines).map((line) => el('div', {}, line)));
  box.hidden = false;
}
function clearMessage() {
  $('message').hidden = true;
  $('message').replaceChildren();
}

// A SMART entry as velkan-diff shows it: "0xf1 0x0c 0 0x32", or "empty".
function entryText(e) {
  if (e === null) return 'empty';
  const hex = (v) => '0x' + v.toString(16).padStart(2, '0');
  return `${hex(e.attribute)} ${hex(e.internal_id)} ${e.threshold} ${hex(e.flag)}`;
}

// Links to the parts of a view, for those who would otherwise tab or
// scroll through all that comes before.
function skipLinks(label, targets) {
  return el('nav', { class: 'skip', 'aria-label': label },
    el('ul', {}, targets.map(([id, text]) => el('li', {}, el('a', { href: '#' + id, onclick: (event) => {
      event.preventDefault();
      const target = $(id);
      if (!target) return;
      if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
      target.scrollIntoView({ block: 'start' });
      target.focus({ preventScroll: true });
    } }, text)))));
}

// ---- Tabs ---------------------------------------------------------------
// The tab list is one stop of the Tab key: the arrow keys, Home and End
// choose a view, as the WAI-ARIA tabs pattern has it.

const kTabs = ['report', 'text', 'hex', 'edit', 'compare', 'fleet'];
function selectTab(name, focus) {
  renderView(name);
  for (const tab of kTabs) {
    const selected = tab === name;
    $('tab-' + tab).setAttribute('aria-selected', String(selected));
    $('tab-' + tab).tabIndex = selected ? 0 : -1;
    $('view-' + tab).hidden = !selected;
  }
  if (focus) $('tab-' + name).focus();
}
for (const tab of kTabs) $('tab-' + tab).addEventListener('click', () => selectTab(tab));
$('tabs').addEventListener('keydown', (event) => {
  const at = kTabs.indexOf(selectedTab());
  const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: kTabs.length - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  selectTab(kTabs[(to + kTabs.length) % kTabs.length], true);
});

// ---- Downloads ----------------------------------------------------------

// The browser reads a download's blob when it gets to it, which on a busy
// machine may be long after the click: each blob is kept until the next
// download, so that one at most is held.
let downloadUrl = null;
function download(name, parts, type) {
  const blob = new Blob([].concat(parts), { type });
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = URL.createObjectURL(blob);
  const a = el('a', { href: downloadUrl, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  state.lastDownload = { name, size: blob.size };
}

// The name an image is downloaded by: the name it was opened by, with
// "-edited" before its extension once an edit changed it.
function downloadName(image) {
  if (!edited(image)) return image.name;
  const dot = image.name.lastIndexOf('.');
  return dot > 0 ? image.name.slice(0, dot) + '-edited' + image.name.slice(dot) : image.name + '-edited';
}
function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
// Whether the image shown is not the one opened: an edit applied, though a
// later one may have been refused.
function edited(image) {
  return image.bytes !== image.base && !sameBytes(image.bytes, image.base);
}

// ---- Where a setting lies -----------------------------------------------

// "byte 1542, bits 4-5", as a setting's offset and bits are shown.
function placeOf(offset, lowBit, highBit) {
  if (highBit - lowBit === 31) return `bytes ${offset}-${offset + 3}, bits 0-31`;
  return lowBit === highBit ? `byte ${offset}, bit ${lowBit}` : `byte ${offset}, bits ${lowBit}-${highBit}`;
}

// The bytes each setting of the image reads, with the bits it reads in
// each (the catalogue's byte_count and mask of its field): for every byte,
// the settings (and SMART entries) that read it; and for every setting, its
// bytes.
function byteOwners(doc) {
  const owners = new Map();
  const bytesOf = new Map();
  const add = (offset, mask, owner) => {
    if (!owners.has(offset)) owners.set(offset, []);
    owners.get(offset).push({ mask, ...owner });
    if (!bytesOf.has(owner.key)) bytesOf.set(owner.key, []);
    bytesOf.get(owner.key).push(offset);
  };
  for (const section of doc.sections) {
    for (const s of section.settings) {
      const entry = state.byKey.get(s.key);
      const owner = { key: s.key, section: section.key, title: section.title, label: s.label, group: s.group };
      for (let i = 0; i < entry.byte_count; ++i) add(entry.offset + i, entry.mask, owner);
    }
  }
  const c = state.catalogue;
  for (let i = 0; i < c.smart_entries; ++i) {
    const key = 'smart_' + String(i).padStart(2, '0');
    for (let b = 0; b < c.smart_entry_size; ++b)
      add(c.smart_offset + i * c.smart_entry_size + b, 0xff,
        { key, section: 'smart', title: 'SMART', label: 'entry ' + String(i).padStart(2, '0'), group: null });
  }
  owners.bytesOf = bytesOf;
  return owners;
}

// Colours far enough apart to tell the sections apart, light enough for
// the text on them, in the order the sections are first seen.
const kColours = ['#f7b6c2', '#b5e3b9', '#fff0a0', '#b9c6f2', '#fbcfa8', '#d9b8e8', '#b3ecf8', '#f8bdf4',
  '#dff5b0', '#fde1ea', '#b6dad5', '#ece0ff', '#e0c9a8', '#d4ffe3', '#e4e4b0', '#ffe9d6'];
function colourOf(sectionKey) {
  if (!state.sectionColours.has(sectionKey)) {
    const n = state.sectionColours.size;
    state.sectionColours.set(sectionKey, kColours[n % kColours.length]);
  }
  return state.sectionColours.get(sectionKey);
}

// ---- One image ----------------------------------------------------------

// What the library makes of the image as it stands: its report, its
// document and its findings.
function decode(image) {
  const velkan = state.velkan;
  image.text = velkan.text(image.name, image.bytes);
  image.doc = JSON.parse(velkan.json(image.name, image.bytes, false));
  image.check = velkan.check(image.name, image.bytes, image.bytes.length);
}

function setImage(name, bytes) {
  state.image = { name, base: bytes, bytes, edits: new Map(), result: null, lastKey: null };
  decode(state.image);
  clearMessage();
  state.stale.add('edit');
  renderImage();
}

// The report and the text are made at once; the other views of the image
// when they are shown, so that the first view comes quickly.
state.stale = new Set();
function renderImage() {
  renderReport();
  renderText();
  state.stale.add('hex');
  state.stale.add('compare');
  renderView(selectedTab());
}
function selectedTab() {
  return kTabs.find((t) => $('tab-' + t).getAttribute('aria-selected') === 'true');
}
function renderView(name) {
  if (!state.stale.has(name) || !state.image) return;
  state.stale.delete(name);
  if (name === 'hex') renderHexView();
  else if (name === 'edit') buildEditor();
  else if (name === 'compare') renderCompare();
}

// The findings of the image by what they concern: a setting's key, or a
// section's reserved bits, or the image itself (the length).
function findingsOf(check) {
  const images = check.json.images;
  const findings = images.length > 0 ? images[0].findings : [];
  const bySetting = new Map();
  const bySection = new Map();
  const image = [];
  for (const f of findings) {
    if (f.key) {
      if (!bySetting.has(f.key)) bySetting.set(f.key, []);
      bySetting.get(f.key).push(f);
    } else if (f.section_key) {
      if (!bySection.has(f.section_key)) bySection.set(f.section_key, []);
      bySection.get(f.section_key).push(f);
    } else {
      image.push(f);
    }
  }
  return { bySetting, bySection, image, all: findings };
}

function renderReport() {
  const view = $('view-report');
  const image = state.image;
  const doc = image.doc;
  const findings = findingsOf(image.check);
  const parts = [el('h2', {}, image.name, edited(image) ? ' (edited)' : '')];
  const notes = [...doc.messages, ...findings.image.map((f) => f.message)];
  parts.push(el('p', { class: 'about' }, `${doc.bytes_read} bytes read of ${image.bytes.length}. `,
    findings.all.length === 0 ? 'velkan-check finds nothing.' :
      `velkan-check finds ${findings.all.length} thing${findings.all.length === 1 ? '' : 's'}.`));
  if (notes.length > 0) parts.push(el('ul', { class: 'notes' }, notes.map((n) => el('li', {}, n))));
  const sectionId = (key) => 'report-' + key;
  parts.push(skipLinks('Sections of the report', [...doc.sections.map((s) => [sectionId(s.key), s.title]), [sectionId('smart'), 'SMART']]));
  for (const section of doc.sections) {
    const rows = [];
    let group = null;
    for (const s of section.settings) {
      if (s.group !== group) {
        group = s.group;
        if (group) rows.push(el('tr', { class: 'group' }, el('th', { colspan: 4, scope: 'rowgroup' }, group)));
      }
      const place = placeOf(s.offset, s.low_bit, s.high_bit);
      const found = findings.bySetting.get(s.key) || [];
      rows.push(el('tr', { class: found.length ? 'finding' : null, 'data-key': s.key },
        el('th', { scope: 'row' }, s.label, ' ', el('span', { class: 'where', id: 'where-' + s.key }, place)),
        el('td', { class: 'value', 'data-label': 'Value' }, String(s.value)),
        el('td', { class: s.description ? null : 'none', 'data-label': 'Description' }, s.description ?? ''),
        el('td', { class: 'check' + (found.length ? '' : ' none'), 'data-label': 'velkan-check' }, found.map((f) => el('div', {}, f.message)))));
    }
    const reserved = findings.bySection.get(section.key) || [];
    parts.push(el('section', { class: 'report-section', id: sectionId(section.key), 'aria-labelledby': sectionId(section.key) + '-title',
      style: `--section: ${colourOf(section.key)}` },
      el('h3', { id: sectionId(section.key) + '-title' }, section.title),
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Setting'), el('th', { scope: 'col' }, 'Value'),
          el('th', { scope: 'col' }, 'Description'), el('th', { scope: 'col' }, 'velkan-check'))),
        el('tbody', {}, rows)),
      reserved.length ? el('ul', { class: 'reserved' }, reserved.map((f) => el('li', {}, f.message))) : null));
  }
  const smart = doc.smart;
  parts.push(el('section', { class: 'report-section', id: sectionId('smart'), 'aria-labelledby': sectionId('smart') + '-title',
    style: `--section: ${colourOf('smart')}` },
    el('h3', { id: sectionId('smart') + '-title' }, 'SMART'),
    smart.default ? el('p', {}, 'The SMART table is at its default: no entry is defined.') :
      el('table', { class: 'smart' },
        el('thead', {}, el('tr', {}, ['Entry', 'Attribute', 'Internal id', 'Threshold', 'Flag'].map((h) => el('th', { scope: 'col' }, h)))),
        el('tbody', {}, smart.attributes.map((a) => el('tr', {},
          el('th', { scope: 'row' }, String(a.index).padStart(2, '0')),
          el('td', {}, String(a.attribute)), el('td', {}, String(a.internal_id)),
          el('td', {}, String(a.threshold)), el('td', {}, String(a.flag))))))));
  view.replaceChildren(...parts);
}

function renderText() {
  $('view-text').querySelector('.empty').hidden = true;
  $('text-report').textContent = state.image.text;
}

// ---- Hex ----------------------------------------------------------------

const hex2 = (v) => v.toString(16).padStart(2, '0');
const hex4 = (v) => v.toString(16).padStart(4, '0');
const kEscapes = { '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' };
const escapeHtml = (text) => text.replace(/[<>&"]/g, (c) => kEscapes[c]);

// The bytes an image's file holds, as velkan reads them: at most an image.
function shownBytes(image) {
  return image.bytes.subarray(0, Math.min(image.bytes.length, state.catalogue.image_size));
}

// A hex dump of an image: offsets in hex, 16 bytes a row with their values
// and their text, each byte a setting reads in its section's colour,
// reserved bits that are set marked with a red corner, `changed` bytes
// (offsets) marked. The byte under the pointer or the cursor is named, and
// the bytes of each setting that reads it outlined. One stop of the Tab
// key: the arrow keys, Page Up and Down, Home and End move in it.
function hexDump({ id, label, image, changed, other }) {
  const bytes = shownBytes(image);
  const owners = byteOwners(image.doc);
  const reserved = new Map();
  for (const f of findingsOf(image.check).all)
    if (f.kind === 'reserved_bits') reserved.set(f.offset, f);
  const html = ['<thead><tr><th scope="col">Offset</th>'];
  for (let c = 0; c < 16; ++c) html.push(`<th scope="col">${c.toString(16)}</th>`);
  html.push('<th scope="col">Text</th></tr></thead><tbody>');
  for (let row = 0; row < bytes.length; row += 16) {
    html.push(`<tr><th scope="row">${hex4(row)}</th>`);
    let text = '';
    for (let i = row; i < row + 16; ++i) {
      if (i >= bytes.length) {
        html.push('<td class="pad"></td>');
        continue;
      }
      const o = owners.get(i);
      const classes = ['b'];
      if (reserved.has(i)) classes.push('rs');
      if (changed && changed.has(i)) classes.push('ch');
      const style = o ? ` style="background:${colourOf(o[0].section)}"` : '';
      html.push(`<td role="gridcell" id="${id}-${i}" class="${classes.join(' ')}" data-offset="${i}"${style}>${hex2(bytes[i])}</td>`);
      text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? String.fromCharCode(bytes[i]) : '.';
    }
    html.push(`<td class="text">${escapeHtml(text)}</td></tr>`);
  }
  html.push('</tbody>');
  const table = el('table', { class: 'hex', id, role: 'grid', tabindex: 0, 'aria-label': label,
    'aria-readonly': 'true', 'aria-describedby': id + '-status' });
  table.innerHTML = html.join('');
  const status = el('p', { class: 'hex-status', id: id + '-status', role: 'status' },
    'Move over the bytes with the arrow keys or the pointer: each is named with what reads it.');
  const describe = (i) => {
    const names = (owners.get(i) || []).map((x) => `[${x.title}${x.group ? ' / ' + x.group : ''}] ${x.label} (${x.key}, mask 0x${hex2(x.mask)})`);
    const r = reserved.get(i);
    const there = other && i < other.bytes.length ? `; in ${other.name}: 0x${hex2(other.bytes[i])}` : '';
    return `0x${hex4(i)} (byte ${i}) = 0x${hex2(bytes[i])}${there}: ` +
      (names.length ? names.join('; ') : 'no setting reads it') + (r ? `; ${r.message}` : '') +
      (changed && changed.has(i) ? '; changed' : '');
  };
  const cell = (i) => table.querySelector(`[data-offset="${i}"]`);
  let outlined = [];
  const outline = (keys) => {
    for (const c of outlined) c.classList.remove('owned');
    outlined = [];
    for (const key of keys)
      for (const o of owners.bytesOf.get(key) || []) {
        const c = cell(o);
        if (c) {
          c.classList.add('owned');
          outlined.push(c);
        }
      }
  };
  let cursor = -1;
  const move = (i, scroll) => {
    if (bytes.length === 0) return;
    if (cursor >= 0) cell(cursor).classList.remove('cursor');
    cursor = Math.max(0, Math.min(bytes.length - 1, i));
    const c = cell(cursor);
    c.classList.add('cursor');
    table.setAttribute('aria-activedescendant', c.id);
    status.textContent = describe(cursor);
    outline((owners.get(cursor) || []).map((o) => o.key));
    if (scroll) c.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };
  // The pointer names what it is over while the cursor is not in use.
  table.addEventListener('mouseover', (event) => {
    const offset = event.target.dataset && event.target.dataset.offset;
    if (offset === undefined || document.activeElement === table) return;
    status.textContent = describe(Number(offset));
    outline((owners.get(Number(offset)) || []).map((o) => o.key));
  });
  table.addEventListener('click', (event) => {
    const offset = event.target.dataset && event.target.dataset.offset;
    if (offset !== undefined) move(Number(offset), false);
  });
  table.addEventListener('focus', () => {
    if (cursor < 0) {
      const first = [...owners.keys()].filter((o) => o < bytes.length).sort((a, b) => a - b)[0];
      move(first === undefined ? 0 : first, true);
    }
  });
  table.addEventListener('keydown', (event) => {
    const column = cursor % 16;
    const to = {
      ArrowRight: cursor + 1, ArrowLeft: cursor - 1, ArrowDown: cursor + 16, ArrowUp: cursor - 16,
      PageDown: cursor + 256, PageUp: cursor - 256,
      Home: event.ctrlKey ? 0 : cursor - column, End: event.ctrlKey ? bytes.length - 1 : cursor - column + 15,
    }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    move(to, true);
  });
  const box = el('div', { class: 'hex-box' }, table);
  return {
    // The cursor to a byte, the focus to the dump.
    goTo(offset) {
      table.focus({ preventScroll: true });
      move(offset, false);
      this.reveal(offset);
    },
    element: el('div', { class: 'hex-dump' }, status, box),
    // A byte brought into view, a quarter of the way down the dump's box.
    reveal(offset) {
      const c = cell(offset);
      if (!c) return;
      const top = c.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
      box.scrollTop = Math.max(0, top - box.clientHeight / 4);
    },
    // The bytes of a setting outlined and brought into view, as when its
    // control has the focus.
    show(key) {
      outline([key]);
      const first = (owners.bytesOf.get(key) || [])[0];
      if (first !== undefined) this.reveal(first);
    },
  };
}

// The legend of a hex dump's colours: the image's sections, and the marks.
// With the dump, each section's name takes the cursor to its first byte.
function hexLegend(image, changes, dump) {
  const owners = byteOwners(image.doc);
  const first = new Map();
  for (const [offset, o] of [...owners.entries()].sort((x, y) => x[0] - y[0]))
    if (!first.has(o[0].section)) first.set(o[0].section, { offset, title: o[0].title });
  const swatch = (key) => el('span', { class: 'swatch', style: `background: ${colourOf(key)}` });
  return el('ul', { class: 'legend' },
    [...first.entries()].map(([key, { offset, title }]) => el('li', {}, swatch(key),
      dump ? el('a', { href: '#', onclick: (event) => { event.preventDefault(); dump.goTo(offset); } }, title) : title)),
    el('li', {}, el('span', { class: 'swatch reserved' }), 'reserved bits set'),
    changes ? el('li', {}, el('span', { class: 'swatch changed' }, '00'), changes) : null);
}

// The offsets at which two images' bytes differ, as far as either has bytes.
function changedBytes(a, b) {
  const changed = new Set();
  const n = Math.max(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) changed.add(i);
  return changed;
}

// The length of a file against the image: the bytes shown, or those left out.
function lengthNote(image) {
  const size = state.catalogue.image_size;
  const length = image.bytes.length;
  if (length < size) return el('p', { class: 'about' }, `The file holds ${length} bytes; velkan reads bytes ${length}-${size - 1} as zeros.`);
  if (length > size) return el('p', { class: 'about' }, `The file holds ${length} bytes; the ${length - size} after the image's ${size} are not shown.`);
  return null;
}

function renderHexView() {
  const image = state.image;
  const changed = edited(image) ? changedBytes(shownBytes(image), image.base.subarray(0, state.catalogue.image_size)) : null;
  const dump = hexDump({ id: 'hex', label: `bytes of ${image.name}`, image, changed });
  const name = downloadName(image);
  $('view-hex').replaceChildren(...[
    el('h2', {}, 'Hex: ', image.name, edited(image) ? ' (edited)' : ''),
    el('div', { class: 'toolbar' },
      el('button', { type: 'button', id: 'download-c', onclick: () => download(name + '.c', state.velkan.cArray(name, image.bytes), 'text/x-csrc') }, 'Download as a C array'),
      el('button', { type: 'button', id: 'download-hex', onclick: () => download(name + '.txt', state.velkan.hexText(image.bytes), 'text/plain') }, 'Download as hex text'),
      el('button', { type: 'button', id: 'download-hex-image', onclick: () => download(name, image.bytes, 'application/octet-stream') }, 'Download image')),
    el('p', { class: 'about', id: 'hex-help' }, 'Each byte a setting reads is coloured by its section; reserved bits that are set are marked with a red corner',
      changed ? '; the bytes the edit changed are underlined and bold.' : '.'),
    hexLegend(image, changed ? 'changed by the edit' : null, dump),
    lengthNote(image),
    dump.element].filter(Boolean));
  // From the first byte the edit changed, or else that a setting reads.
  const owned = [...byteOwners(image.doc).keys()];
  if (changed && changed.size) dump.reveal(Math.min(...changed));
  else if (owned.length) dump.reveal(Math.min(...owned));
}

// ---- Editing ------------------------------------------------------------

const kOther = 'other';

// One control per setting the image's report prints, made from its row
// of the catalogue, and one row per SMART entry. A control that is changed
// becomes an assignment, as velkan-set takes it on its command line. Beside
// the form, the image's bytes, those the edit changed marked.
function buildEditor() {
  const view = $('view-edit');
  const image = state.image;
  const doc = image.doc;
  const parts = [el('h2', { id: 'edit-title' }, 'Edit: ', image.name)];
  parts.push(el('div', { class: 'toolbar' },
    el('button', { type: 'button', id: 'download-image', onclick: () => download(downloadName(image), image.bytes, 'application/octet-stream') }, 'Download image'),
    el('button', { type: 'button', id: 'download-json', onclick: () => {
      const name = downloadName(image);
      download(name + '.json', state.velkan.json(name, image.bytes, false), 'application/json');
    } }, 'Download JSON'),
    el('button', { type: 'button', id: 'edit-reset', onclick: () => { image.edits.clear(); image.lastKey = null; applyEdits(true); } }, 'Undo all changes')),
    el('p', { class: 'about' }, 'Changes, as velkan-set lists them, show beside the control changed last; a refusal gives velkan-set\'s messages and writes nothing.'),
    el('div', { id: 'edit-outcome-home' }, el('div', { id: 'edit-outcome' })),
    el('div', { id: 'edit-live', class: 'sr-only', role: 'status' }));
  const fieldsetId = (key) => 'edit-section-' + key;
  parts.push(skipLinks('Sections of the edit', [...doc.sections.map((s) => [fieldsetId(s.key), s.title]),
    ['edit-smart', 'SMART'], ['edit-bytes', 'Bytes']]));
  const form = el('form', { id: 'edit-form', onsubmit: (e) => e.preventDefault() });
  for (const section of doc.sections) {
    const fieldset = el('fieldset', { id: fieldsetId(section.key), style: `--section: ${colourOf(section.key)}` }, el('legend', {}, section.title));
    let group = null;
    for (const s of section.settings) {
      if (s.group !== group) {
        group = s.group;
        if (group) fieldset.append(el('h3', { class: 'group' }, group));
      }
      fieldset.append(settingControl(s));
    }
    form.append(fieldset);
  }
  form.append(smartEditor(doc));
  form.addEventListener('focusin', (event) => {
    const owner = event.target.closest('[data-key]');
    if (owner && state.editDump) state.editDump.show(owner.dataset.key);
  });
  const aside = el('section', { id: 'edit-bytes', class: 'edit-bytes', 'aria-labelledby': 'edit-bytes-title' },
    el('h3', { id: 'edit-bytes-title' }, 'Bytes'), el('div', { id: 'edit-dump' }));
  parts.push(el('div', { class: 'edit-layout' }, form, aside));
  view.replaceChildren(...parts);
  if (!image.result) edit(image);
  showOutcome();
}

function assign(key, value) {
  const edits = state.image.edits;
  edits.delete(key);  // the latest change goes last, as on a command line
  edits.set(key, value);
  state.image.lastKey = key;
  applyEdits(false);
}

function settingControl(s) {
  const entry = state.byKey.get(s.key);
  const id = 'edit-' + s.key;
  const place = placeOf(s.offset, s.low_bit, s.high_bit);
  const label = el('label', { for: id }, s.label, ' ', el('span', { class: 'where' }, place));
  const pending = state.image.edits.get(s.key);
  if (entry.kind === 'enumerated') {
    const described = entry.descriptions.some((d) => d.value === s.value);
    const select = el('select', { id, 'data-key': s.key },
      entry.descriptions.map((d) => el('option', { value: String(d.value) }, `${d.value} (${d.text})`)),
      el('option', { value: kOther }, 'other value…'));
    const otherId = id + '-other';
    const other = el('input', { id: otherId, type: 'text', inputmode: 'numeric', class: 'other', 'data-key': s.key,
      'aria-label': s.label + ': other value' });
    const showOther = (on) => { other.hidden = !on; };
    // A choice of the list is its code, written raw: for a setting of
    // quantities, which takes no bare number.
    const code = (value) => (entry.quantities ? 'raw:' : '') + value;
    if (pending !== undefined && !entry.descriptions.some((d) => code(d.value) === pending)) {
      select.value = kOther;
      other.value = pending;
    } else {
      select.value = described ? String(s.value) : kOther;
      if (!described) other.value = String(s.value);
    }
    showOther(select.value === kOther);
    select.addEventListener('change', () => {
      showOther(select.value === kOther);
      if (select.value === kOther) other.focus();
      else assign(s.key, code(select.value));
    });
    other.addEventListener('change', () => { if (other.value.trim() !== '') assign(s.key, other.value.trim()); });
    return el('div', { class: 'control', 'data-key': s.key }, label, el('div', { class: 'inputs' }, select, other));
  }
  // A number bounded by the field: 0 to its mask moved down to bit 0, a
  // 32-bit count also negative, as velkan prints it.
  const word = entry.bit_count === 32;
  const input = el('input', { id, type: 'number', 'data-key': s.key, step: 1,
    min: word ? -2147483648 : 0, max: word ? 4294967295 : entry.mask >> entry.low_bit,
    value: pending !== undefined ? pending : String(s.value) });
  input.addEventListener('change', () => { if (input.value !== '') assign(s.key, input.value); });
  return el('div', { class: 'control', 'data-key': s.key }, label, el('div', { class: 'inputs' }, input));
}

function smartEditor(doc) {
  const c = state.catalogue;
  const defined = new Map(doc.smart.attributes.map((a) => [a.index, a]));
  const fields = ['attribute', 'internal_id', 'threshold', 'flag'];
  const names = { attribute: 'attribute', internal_id: 'internal id', threshold: 'threshold', flag: 'flag' };
  const rows = [];
  for (let i = 0; i < c.smart_entries; ++i) {
    const key = 'smart_' + String(i).padStart(2, '0');
    const a = defined.get(i) || { attribute: 0, internal_id: 0, threshold: 0, flag: 0 };
    const inputs = fields.map((f) => el('input', { type: 'number', min: 0, max: 255, step: 1, value: a[f],
      id: `edit-${key}-${f}`, 'aria-label': `SMART entry ${String(i).padStart(2, '0')} ${names[f]}` }));
    const empty = el('input', { type: 'checkbox', id: `edit-${key}-empty`, checked: !defined.has(i) });
    const changed = () => {
      if (empty.checked) assign(key, 'empty');
      else assign(key, inputs.map((x) => x.value || '0').join(','));
    };
    inputs.forEach((x) => x.addEventListener('change', () => { empty.checked = false; changed(); }));
    empty.addEventListener('change', () => {
      if (empty.checked) inputs.forEach((x) => { x.value = 0; });
      changed();
    });
    rows.push(el('tr', { 'data-key': key }, el('th', { scope: 'row' }, String(i).padStart(2, '0')),
      inputs.map((x) => el('td', {}, x)),
      el('td', {}, empty, el('label', { for: empty.id }, 'empty'))));
  }
  return el('fieldset', { id: 'edit-smart', style: `--section: ${colourOf('smart')}` }, el('legend', {}, 'SMART'),
    el('table', {}, el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Entry'),
      fields.map((f) => el('th', { scope: 'col' }, names[f])), el('th', { scope: 'col' }, 'Empty'))),
    el('tbody', {}, rows)));
}

// The assignments so far, as velkan-set would be given them.
function assignments() {
  return [...state.image.edits].map(([key, value]) => `${key}=${value}`);
}

// velkan-set's edit of the image as opened with every change so far, force
// as the switch says: the image it writes is the one shown, or the refusal
// is, and the image stays as it was shown.
function edit(image) {
  image.result = state.velkan.set(image.name, image.base, assignments(), $('force').checked);
  if (image.result.ok) image.bytes = image.result.image;
}

function applyEdits(rebuild) {
  const image = state.image;
  const before = image.doc.sections.map((s) => s.settings.map((x) => x.key).join()).join();
  edit(image);
  decode(image);
  renderImage();
  const after = image.doc.sections.map((s) => s.settings.map((x) => x.key).join()).join();
  // Another layout has other settings: the controls are made anew.
  if (rebuild || before !== after) buildEditor();
  else showOutcome();
}

// The outcome beside the control changed last (in a row of its own after
// a SMART entry's), or at the top before any change, and in view.
function placeOutcome(outcome) {
  const key = state.image.lastKey;
  const control = key && document.querySelector(`#edit-form .control[data-key="${key}"], #edit-form tr[data-key="${key}"]`);
  for (const row of document.querySelectorAll('#edit-form tr.outcome-row')) if (!control || row.previousElementSibling !== control) row.remove();
  if (!control) {
    $('edit-outcome-home').append(outcome);
    return;
  }
  if (control.tagName === 'TR') {
    let row = control.nextElementSibling;
    if (!row || !row.classList.contains('outcome-row')) {
      row = el('tr', { class: 'outcome-row' }, el('td', { colspan: 6 }));
      control.after(row);
    }
    row.firstChild.append(outcome);
  } else {
    control.after(outcome);
  }
  outcome.scrollIntoView({ block: 'nearest' });
}

// What velkan-set would say: the changes its dry run lists, or each
// refusal; with force, the new findings it writes all the same. Each
// control whose setting gets a new finding is marked. Said again to a
// screen reader; a refusal as an alert.
function showOutcome() {
  const image = state.image;
  const result = image.result;
  const outcome = $('edit-outcome');
  $('edit-title').replaceChildren('Edit: ', image.name, edited(image) ? ' (edited)' : '');
  $('download-image').disabled = !result.ok;
  $('download-json').disabled = !result.ok;
  for (const marked of document.querySelectorAll('#edit-form .control.new-finding')) marked.classList.remove('new-finding');
  for (const f of result.new_findings) {
    const control = f.key && document.querySelector(`#edit-form .control[data-key="${f.key}"]`);
    if (control) control.classList.add('new-finding');
  }
  const said = result.said.join('\n');
  const parts = [];
  if (!result.ok) {
    parts.push(el('pre', { id: 'edit-errors', class: 'refused', role: 'alert' }, said));
    $('edit-live').textContent = '';
  } else {
    if (said)
      parts.push(el('p', { class: 'about' }, 'Written with force, though velkan-check finds what the image did not have:'),
        el('pre', { id: 'edit-told', class: 'forced' }, said));
    parts.push(el('pre', { id: 'edit-changes', class: 'changes', hidden: !result.changed }, result.changes));
    if (!result.changed) parts.push(el('p', { class: 'about' }, image.edits.size ? 'No change.' : 'No change yet.'));
    $('edit-live').textContent = image.edits.size ? [said, result.changed ? result.changes.trimEnd() : 'No change.'].filter(Boolean).join('\n') : '';
  }
  outcome.replaceChildren(...parts);
  placeOutcome(outcome);
  // The bytes as they now stand, against the image opened.
  const changed = changedBytes(shownBytes(image), image.base.subarray(0, state.catalogue.image_size));
  state.editDump = hexDump({ id: 'edit-hex', label: `bytes of ${image.name} as edited`, image, changed });
  $('edit-dump').replaceChildren(hexLegend(image, 'changed by the edit', state.editDump), state.editDump.element);
  if (image.lastKey) state.editDump.show(image.lastKey);
  state.stale.add('hex');
}

$('force').addEventListener('change', () => { if (state.image && state.image.result) applyEdits(false); });

// ---- Comparing ----------------------------------------------------------

function renderCompare() {
  const result = $('compare-result');
  if (!state.image || !state.second) {
    $('compare-empty').hidden = false;
    result.replaceChildren();
    return;
  }
  $('compare-empty').hidden = true;
  const a = state.image, b = state.second;
  const everyByte = $('compare-bytes').checked;
  const diff = state.velkan.diff(a.name, a.bytes, b.name, b.bytes, everyByte);
  const differences = diff.json.differences;
  const show = (side) => side === null ? 'absent' : side.description === null ? String(side.value) : `${side.value} (${side.description})`;
  const entry = entryText;
  // Reserved bits, as velkan-diff compares them: the bits of a byte that
  // the image's layout reads, outside every setting.
  const hex = (v) => '0x' + hex2(v);
  const reservedRows = diff.json.reserved.map((d) => el('tr', { class: 'reserved' },
    el('th', { scope: 'row' }, `[Reserved] byte ${d.offset}`), el('td', {}, hex(d.a)), el('td', {}, hex(d.b))));
  // The bytes no setting reads, with --bytes.
  const unread = diff.json.unread || [];
  const unreadRows = unread.map((d) => el('tr', { class: 'unread' },
    el('th', { scope: 'row' }, d.first === d.last ? `[Unread] byte ${d.first}` : `[Unread] bytes ${d.first}-${d.last}`),
    el('td', {}, 'differ'), el('td', {}, 'differ')));
  const bytesRead = diff.json.a.bytes_read !== diff.json.b.bytes_read ?
    el('tr', {}, el('th', { scope: 'row' }, '[Image] bytes read'), el('td', {}, String(diff.json.a.bytes_read)), el('td', {}, String(diff.json.b.bytes_read))) : null;
  const rows = differences.map((d) => el('tr', { 'data-key': d.key },
    el('th', { scope: 'row' }, state.byKey.get(d.key).place),
    el('td', {}, show(d.a)), el('td', {}, show(d.b))));
  const smartRows = diff.json.smart.map((d) => el('tr', {},
    el('th', { scope: 'row' }, `[SMART] ${String(d.index).padStart(2, '0')}`), el('td', {}, entry(d.a)), el('td', {}, entry(d.b))));
  const count = differences.length + diff.json.smart.length + diff.json.reserved.length + unread.length + (bytesRead ? 1 : 0);
  // Both images' bytes, each byte that differs marked in both, whether a
  // setting reads it or not, as cmp would find them.
  const changed = changedBytes(shownBytes(a), shownBytes(b));
  const dumpA = hexDump({ id: 'compare-hex-a', label: `bytes of ${a.name}`, image: a, changed, other: b });
  const dumpB = hexDump({ id: 'compare-hex-b', label: `bytes of ${b.name}`, image: b, changed, other: a });
  result.replaceChildren(
    el('h2', {}, a.name, ' and ', b.name),
    el('p', { class: 'about' }, diff.any ? `${count} differences, as velkan-diff${everyByte ? ' --bytes' : ''} lists them.` : `velkan-diff${everyByte ? ' --bytes' : ''} finds no difference.`),
    skipLinks('Parts of the comparison', [['compare-table', 'Differences'], ['compare-text-title', 'velkan-diff'], ['compare-bytes-title', 'Bytes']]),
    el('table', { id: 'compare-table', class: 'compare' },
      el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Setting'), el('th', { scope: 'col' }, a.name), el('th', { scope: 'col' }, b.name))),
      el('tbody', {}, bytesRead, rows, smartRows, reservedRows, unreadRows)),
    el('h3', { id: 'compare-text-title' }, 'velkan-diff'),
    el('pre', { id: 'compare-text', tabindex: 0, role: 'region', 'aria-label': 'velkan-diff output' }, diff.text),
    el('h3', { id: 'compare-bytes-title' }, 'Bytes'),
    el('p', { class: 'about' }, changed.size === 1 ? '1 byte differs, marked in both images.' :
      `${changed.size} bytes differ, marked in both images.`),
    hexLegend(a, 'differs', dumpA),
    el('div', { class: 'compare-map' },
      el('section', { 'aria-label': a.name }, el('h4', {}, a.name), dumpA.element),
      el('section', { 'aria-label': b.name }, el('h4', {}, b.name), dumpB.element)));
  // Each dump from the first byte that differs.
  const first = Math.min(...changed);
  if (changed.size) for (const dump of [dumpA, dumpB]) dump.reveal(first);
}
$('compare-bytes').addEventListener('change', () => {
  state.stale.add('compare');
  renderView(selectedTab());
});

// ---- Fleet ----------------------------------------------------------------

function worker() {
  if (!state.worker) {
    const source = $('velkan-module').textContent + '\n' + $('velkan-worker').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    state.worker = new Worker(url);
    URL.revokeObjectURL(url);
    state.worker.onmessage = (event) => fleetMessage(event.data);
  }
  return state.worker;
}

let requestId = 0;
function ask(message, id = ++requestId) {
  return new Promise((resolve) => {
    state.requests.set(id, resolve);
    worker().postMessage({ ...message, id });
  });
}

// The fleet's progress bar, for what it is doing: reading a folder,
// decoding, or an export. Its Cancel stops that and nothing else.
function showProgress(operation, doing, done, total) {
  state.operation = operation;
  $('fleet-doing').textContent = doing;
  const bar = $('fleet-bar');
  if (total === null) {
    bar.removeAttribute('value');  // a folder being listed: no count yet
  } else {
    bar.max = total;
    bar.value = done;
  }
  $('fleet-count').textContent = total === null ? '' : progressText(done, total);
  $('fleet-progress').hidden = false;
}
function endProgress(operation) {
  if (state.operation !== operation) return;
  state.operation = null;
  $('fleet-progress').hidden = true;
}
// The count of what is done, drawn at most once a frame however often it
// changes.
let counted = null;
function showCount(operation, done, total) {
  if (counted) {
    Object.assign(counted, { operation, done, total });
    return;
  }
  counted = { operation, done, total };
  requestAnimationFrame(() => {
    const { operation, done, total } = counted;
    counted = null;
    if (state.operation !== operation) return;
    $('fleet-bar').max = total;
    $('fleet-bar').value = done;
    $('fleet-count').textContent = progressText(done, total);
  });
}
const megabytes = (n) => (n / 1e6).toFixed(n < 1e7 ? 1 : 0);
function progressText(done, total) {
  const op = state.operation;
  if (op && op.archiveBytes) return `${megabytes(done)} of ${megabytes(total)} MB`;
  return `${done} of ${total}`;
}

function fleetMessage(m) {
  const op = state.operation;
  if (m.type === 'export-part') {
    const parts = state.exportParts.get(m.id);
    if (parts) parts.push(new Blob([m.part]));
  } else if (m.type === 'progress' || m.type === 'export-progress') {
    if (!op || (m.type === 'progress' ? op.kind !== 'decode' : op.id !== m.id)) return;
    showCount(op, m.done, m.total);
  } else if (m.type === 'decode-failed') {
    endProgress(op);
    $('fleet-result').replaceChildren(el('p', { class: 'notes', role: 'alert' }, `The fleet could not be decoded: ${m.error}`));
  } else if (m.type === 'decoded') {
    endProgress(op);
    state.fleet = m;
    renderFleet();
    performance.mark('velkan-fleet-shown');
  } else if (state.requests.has(m.id)) {
    if (op && op.id === m.id) endProgress(op);
    state.requests.get(m.id)(m);
    state.requests.delete(m.id);
  }
}

// A tar archive by its name.
const isArchive = (name) => /\.tar$/i.test(name);

// How many of a fleet's files are being read at a time, and how many
// images go to the worker in one message.
const kReading = 32;
const kBatch = 256;

// The bytes of a fleet's file as velkan reads them, and the file's length:
// the whole file when it is no longer than an image can be, else its first
// `keep` bytes. Read from a stream, without asking the file's size first:
// the size of a file of a folder just listed costs the browser a look at
// the file, as much as reading it does (and so does handing the file to
// the worker, which takes its size with it); only a longer file is asked.
async function readFleetFile(file, keep) {
  try {
    const reader = file.stream().getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      size += value.length;
      if (size > keep) {
        reader.cancel().catch(() => {});
        break;
      }
    }
    let bytes = chunks.length === 1 ? chunks[0] : new Uint8Array(size);
    if (chunks.length !== 1) {
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
    }
    if (size <= keep) return { bytes, length: size };
    return { bytes: bytes.subarray(0, keep), length: file.size };
  } catch (error) {
    return null;
  }
}

// A fleet's images read on the page's thread, a few at a time, and handed
// to the worker in their order a batch at a time as they come (a file is
// cheap to read here, where handing it to the worker is not); the progress
// counts the images read, of `total`. Gives whether it went to the end,
// rather than a cancel or another fleet.
async function sendImages(op, w, images, total) {
  const keep = state.catalogue.image_size;
  const reads = new Array(images.length);
  let started = 0;
  let batch = { names: [], images: [] };
  const send = () => {
    w.postMessage({ type: 'decode-images', ...batch });
    batch = { names: [], images: [] };
  };
  for (let i = 0; i < images.length; ++i) {
    for (; started < Math.min(images.length, i + kReading); ++started)
      reads[started] = readFleetFile(images[started].file, keep);
    const read = await reads[i];
    reads[i] = null;
    if (state.operation !== op) return false;
    batch.names.push(images[i].name);
    batch.images.push(read);
    if (batch.names.length === kBatch) send();
    showCount(op, i + 1, total);
  }
  if (batch.names.length > 0) send();
  return true;
}

// Images and tar archives: the images in the order of their names, then
// the images of each archive in the archive's order.
async function openFleet(files) {
  selectTab('fleet');
  clearMessage();
  const named = files.map((file) => ({ file, name: file.velkanPath || file.webkitRelativePath || file.name }));
  named.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  const images = named.filter((n) => !isArchive(n.name));
  const archives = named.filter((n) => isArchive(n.name));
  state.fleet = null;
  $('fleet-result').replaceChildren();
  $('fleet-empty').hidden = true;
  const archiveBytes = archives.reduce((n, a) => n + a.file.size, 0);
  const total = images.length + archiveBytes;
  const op = { kind: 'decode', archiveBytes: archiveBytes > 0 && images.length === 0 };
  showProgress(op, archives.length ? `Reading ${archives.length === 1 ? archives[0].name : archives.length + ' archives'}` : 'Decoding', 0, total);
  performance.mark('velkan-fleet-start');
  const w = worker();
  w.postMessage({ type: 'decode-begin', total });
  if (!await sendImages(op, w, images, total)) return;
  for (const { file, name } of archives) w.postMessage({ type: 'decode-archive', file, name });
  w.postMessage({ type: 'decode-end' });
}

// Cancel: a decoding drops the worker and what it decoded so far at once;
// an export stops, and the fleet stays.
$('fleet-cancel').addEventListener('click', () => {
  const op = state.operation;
  if (!op) return;
  if (op.kind === 'export') {
    worker().postMessage({ type: 'cancel-export', which: op.id });
    endProgress(op);
    return;
  }
  if (state.worker) state.worker.terminate();
  state.worker = null;
  for (const resolve of state.requests.values()) resolve(null);
  state.requests.clear();
  endProgress(op);
  if (op.kind === 'list') {
    $('fleet-empty').hidden = state.fleet !== null;
    return;
  }
  $('fleet-result').replaceChildren(el('p', { id: 'fleet-cancelled', role: 'status' }, `Cancelled after ${$('fleet-count').textContent}${op.archiveBytes ? '' : ' images'}.`));
  state.fleet = null;
});

// A tally entry's place: "[Section / Group] Label", "[SMART] 07" or
// "[Image] bytes read", as velkan-diff names it; its most common values,
// and how many more values the worker holds.
function valueText(v) {
  return v.value === null ? 'absent' : v.description === null ? String(v.value) : `${v.value} (${v.description})`;
}
function smartValue(v) {
  const e = v.value;
  const key = e === null ? 0 : ((e.attribute * 2 ** 24) + (e.internal_id << 16) + (e.threshold << 8) + e.flag);
  return { ...v, text: entryText(e), key };
}
function chartsOf(tally) {
  const charts = [];
  const bytesRead = (v) => ({ ...v, text: String(v.value), key: v.value });
  const setting = (v) => ({ ...v, text: valueText(v), key: v.value === null ? 2 ** 32 : v.value >>> 0 });
  if (tally.bytes_read)
    charts.push({ title: '[Image] bytes read', what: 'bytes_read', values: tally.bytes_read.values.map(bytesRead),
      rest: tally.bytes_read.rest, made: bytesRead });
  for (const d of tally.differences)
    charts.push({ title: state.byKey.get(d.key).place, what: d.key, values: d.values.map(setting), rest: d.rest, made: setting });
  for (const d of tally.smart) {
    const what = 'smart_' + String(d.index).padStart(2, '0');
    charts.push({ title: `[SMART] ${String(d.index).padStart(2, '0')}`, what, values: d.values.map(smartValue), rest: d.rest, made: smartValue });
  }
  return charts;
}

// The kinds of finding velkan-check gives, as the fleet's table names
// them: one row a kind.
const kFindingKinds = new Map([
  ['length', 'file length'],
  ['layout', 'power-management layout'],
  ['undefined_value', 'undefined value'],
  ['reserved_bits', 'reserved bits set'],
  ['out_of_range', 'out of range'],
  ['relation', 'relation between settings'],
]);
const findingLabel = (kind) => kFindingKinds.get(kind) ?? kind.replaceAll('_', ' ');

// The most images the reference is chosen among from a list; in a larger
// fleet it is named.
const kListedNames = 1000;

// A chart's bars are one stop of the Tab key; the arrow keys, Home and End
// move among them. One listener on the list of charts serves every chart.
function rovingFocus(list) {
  list.addEventListener('keydown', (event) => {
    const group = event.target.closest && event.target.closest('.bars');
    if (!group) return;
    const items = [...group.querySelectorAll('button')];
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowRight: at + 1, ArrowUp: at - 1, ArrowLeft: at - 1, Home: 0, End: items.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    focusItem(items, Math.max(0, Math.min(items.length - 1, to)));
  });
}
function focusItem(items, n) {
  items.forEach((item, i) => { item.tabIndex = i === n ? 0 : -1; });
  items[n].focus();
}

function renderFleet() {
  const f = state.fleet;
  const result = $('fleet-result');
  const charts = chartsOf(f.tally);
  const findings = [...f.findings.findings].sort((x, y) => y.count - x.count);
  const parts = [
    el('h2', {}, `Fleet: ${f.names.length} images`),
    f.unread.length ? el('ul', { class: 'notes', id: 'fleet-unread' }, f.unread.map((u) => el('li', {}, `${u.name}: ${u.why}; left out`))) : null,
    el('nav', { class: 'summary', 'aria-label': 'The fleet in brief' }, el('ul', {},
      el('li', {}, el('a', { href: '#fleet-check', onclick: follow }, 'velkan-check'), `: ${f.findings.images_with_findings} of ${f.names.length} images have findings` +
        (findings.length ? `; ${findings.length} different finding${findings.length === 1 ? '' : 's'}` : '')),
      el('li', {}, el('a', { href: '#fleet-against', onclick: follow }, 'Against a reference'), ': velkan-diff --reference with any image of the fleet'),
      el('li', {}, el('a', { href: '#fleet-differs', onclick: follow }, 'What differs'),
        charts.length ? `: ${charts.length} settings, SMART entries or lengths` : ': nothing'))),
    el('div', { class: 'toolbar' },
      el('button', { type: 'button', id: 'export-jsonl', onclick: () => exportFleet('jsonl') }, 'Export JSON Lines'),
      el('button', { type: 'button', id: 'export-csv', onclick: () => exportFleet('csv') }, 'Export CSV'),
      el('button', { type: 'button', id: 'export-csv-descriptions', onclick: () => exportFleet('csv-descriptions') },
        'Export CSV with descriptions'),
      el('button', { type: 'button', id: 'export-tally', onclick: async () => {
        const m = await ask({ type: 'tally' });
        if (m) download('tally.json', m.text, 'application/json');
      } }, 'Download velkan-diff --json')),
    el('p', { id: 'fleet-export-status', role: 'status' }),
  ];
  // velkan-check's findings, counted over the fleet, the most common first.
  parts.push(el('section', { id: 'fleet-check', 'aria-labelledby': 'fleet-check-title', tabindex: -1 },
    el('h3', { id: 'fleet-check-title' }, 'velkan-check'),
    el('p', { class: 'about' }, `${f.findings.images_with_findings} of ${f.names.length} images have findings.`),
    findings.length ? el('table', { id: 'fleet-findings' },
      el('thead', {}, el('tr', {}, ['Finding', 'Section', 'Where', 'Count'].map((h) => el('th', { scope: 'col' }, h)))),
      el('tbody', {}, findings.map((x) => el('tr', {},
        el('td', { 'data-label': 'Finding' }, findingLabel(x.kind)), el('td', { 'data-label': 'Section' }, x.section_title || ''),
        el('td', { 'data-label': 'Where' }, x.key ? `${x.label} (${x.key})` : x.offset !== null ? `byte ${x.offset}` : 'the file'),
        el('td', { class: 'value', 'data-label': 'Count' }, String(x.count)))))) : null));
  // Each image against a reference: chosen from a list, or in a fleet too
  // large for one, named.
  const named = f.names.length > kListedNames;
  const select = named ? el('input', { id: 'fleet-reference', type: 'text', value: f.names[0], autocomplete: 'off', spellcheck: 'false' })
    : el('select', { id: 'fleet-reference' }, f.names.map((n, i) => el('option', { value: i }, n)));
  const referenceIndex = () => (named ? f.names.indexOf(select.value.trim()) : Number(select.value));
  const referenceOut = el('div', { id: 'fleet-reference-result' });
  parts.push(el('section', { id: 'fleet-against', 'aria-labelledby': 'fleet-against-title', tabindex: -1 },
    el('h3', { id: 'fleet-against-title' }, 'Against a reference'),
    el('div', { class: 'toolbar' }, el('label', { for: 'fleet-reference' }, 'Reference image'), select,
      el('button', { type: 'button', id: 'fleet-compare', onclick: async () => {
        const index = referenceIndex();
        if (index < 0) {
          referenceOut.replaceChildren(el('p', { class: 'notes', role: 'alert' }, `${select.value.trim()}: no image of the fleet has this name`));
          return;
        }
        const m = await ask({ type: 'reference', index });
        if (!m) return;
        const images = m.result.json.images.filter((i) => i.differences.length || i.smart.length || i.bytes_read !== m.result.json.reference.bytes_read);
        referenceOut.replaceChildren(
          el('p', { class: 'about' }, `${images.length} of ${f.names.length} images differ from ${f.names[index]}, as velkan-diff --reference lists them:`),
          el('pre', { id: 'fleet-reference-text', tabindex: 0, role: 'region', 'aria-label': 'velkan-diff --reference output' }, m.result.text));
      } }, 'Compare each image with it')),
    referenceOut));
  // One chart per setting that differs, its image lists inside it.
  const chartList = el('div', { class: 'charts' });
  const drawn = document.createDocumentFragment();
  charts.forEach((chart, n) => drawn.append(chartOf(chart, n)));
  chartList.append(drawn);
  rovingFocus(chartList);
  chartList.addEventListener('click', chartClick);
  parts.push(el('section', { id: 'fleet-differs', 'aria-labelledby': 'fleet-differs-title', tabindex: -1 },
    el('h3', { id: 'fleet-differs-title' }, 'What differs'),
    el('p', { class: 'about' }, charts.length ? `${charts.length} settings, SMART entries or lengths are not the same in all images. Choose a bar to list its images; the arrow keys move among a chart's bars.` : 'Every image is the same in every setting.'),
    chartList));
  result.replaceChildren(...parts.filter(Boolean));
}

function follow(event) {
  event.preventDefault();
  const target = $(event.currentTarget.getAttribute('href').slice(1));
  target.scrollIntoView({ block: 'start' });
  target.focus({ preventScroll: true });
}

// What a chart's bars and its "more values" button stand for, by element:
// the list of charts has one click listener for them all.
const chartOfBars = new WeakMap();  // .bars: {chart, figure, bars}
const barValue = new WeakMap();     // .bar: its value

function chartClick(event) {
  const button = event.target.closest && event.target.closest('.bars > button');
  if (!button) return;
  const c = chartOfBars.get(button.parentNode);
  if (!c) return;
  if (button.classList.contains('more')) moreValues(c, button);
  else if (barValue.has(button)) listImages(c, barValue.get(button));
}

// The images that hold a bar's value, listed in the chart, the focus
// moved to the list.
async function listImages({ chart, figure, bars }, v) {
  const f = state.fleet;
  const m = await ask({ type: 'holders', what: chart.what, value: v.key });
  if (!m) return;
  for (const old of document.querySelectorAll('#fleet-result .image-list-box')) old.remove();
  const title = el('h4', { tabindex: -1, id: 'image-list-title' }, `${chart.title}: ${v.text}: ${m.images.length} image${m.images.length === 1 ? '' : 's'}`);
  const box = el('section', { class: 'image-list-box', 'aria-labelledby': 'image-list-title' }, title,
    el('ul', { class: 'image-list', tabindex: 0, 'aria-labelledby': 'image-list-title' }, m.images.map((i) => el('li', {}, f.names[i]))),
    el('button', { type: 'button', class: 'close-list', onclick: () => {
      box.remove();
      const back = bars.querySelector('[tabindex="0"]');
      if (back) back.focus();
    } }, 'Close the list'));
  figure.append(box);
  title.focus({ preventScroll: true });
  title.scrollIntoView({ block: 'nearest' });
}

// The rest of a chart's values, in place of its "more values" button.
async function moreValues(c, more) {
  const m = await ask({ type: 'values', what: c.chart.what });
  if (!m) return;
  const first = c.bars.querySelectorAll('.bar').length;
  more.replaceWith(...m.values.map((v) => barOf(c.chart.made(v), c.max)));
  focusItem([...c.bars.querySelectorAll('button')], first);
}

// A bar, cloned from one made once: its label, its length against the
// chart's most common value, and its count.
let barTemplate = null;
function barOf(v, max) {
  if (!barTemplate) {
    barTemplate = el('button', { type: 'button', class: 'bar', tabindex: -1 },
      el('span', { class: 'bar-label' }), el('span', { class: 'sr-only' }, ': '),
      el('span', { class: 'bar-track', 'aria-hidden': 'true' }, el('span', { class: 'bar-fill' })),
      el('span', { class: 'bar-count' }, '', el('span', { class: 'sr-only' })));
  }
  const bar = barTemplate.cloneNode(true);
  bar.setAttribute('data-value', v.text);
  bar.setAttribute('data-count', v.count);
  const [label, , track, count] = bar.children;
  label.textContent = v.text;
  track.firstChild.setAttribute('style', `width: ${(100 * v.count / max).toFixed(1)}%`);
  count.firstChild.data = String(v.count);
  count.lastChild.textContent = v.count === 1 ? ' image' : ' images';
  barValue.set(bar, v);
  return bar;
}

function chartOf(chart, n) {
  const total = chart.values.reduce((sum, v) => sum + v.count, 0) + chart.rest.images;
  const max = Math.max(...chart.values.map((v) => v.count));
  const count = chart.values.length + chart.rest.values;
  const captionId = `chart-${n}-title`;
  const figure = el('figure', { class: 'chart', 'data-what': chart.what, 'aria-labelledby': captionId });
  const bars = el('div', { class: 'bars', role: 'toolbar', 'aria-orientation': 'vertical', 'aria-labelledby': captionId });
  chartOfBars.set(bars, { chart, figure, bars, max });
  for (const v of chart.values) bars.append(barOf(v, max));
  if (chart.rest.values > 0)
    bars.append(el('button', { type: 'button', class: 'more', tabindex: -1 }, `${chart.rest.values} more values in ${chart.rest.images} images: show them`));
  bars.firstChild.tabIndex = 0;
  figure.append(el('figcaption', { id: captionId }, `${chart.title}: ${count} values in ${total} images`), bars);
  return figure;
}

async function exportFleet(form) {
  const id = ++requestId;
  const op = { kind: 'export', id };
  const what = { csv: 'CSV', 'csv-descriptions': 'CSV with descriptions', jsonl: 'JSON Lines' }[form];
  $('fleet-export-status').textContent = '';
  showProgress(op, `Exporting ${what}`, 0, state.fleet.names.length);
  state.exportParts.set(id, []);
  const m = await ask({ type: 'export', form }, id);
  const parts = state.exportParts.get(id);
  state.exportParts.delete(id);
  if (!m) return;
  if (m.cancelled) {
    $('fleet-export-status').textContent = `The export of ${what} was cancelled; the fleet stays as it is.`;
    return;
  }
  state.lastExport = { form, ms: m.ms, images: m.images };
  // As velkan-json --csv, --csv-descriptions and --lines write them.
  if (form === 'csv') download('fleet.csv', parts, 'text/csv');
  else if (form === 'csv-descriptions') download('fleet-descriptions.csv', parts, 'text/csv');
  else download('fleet.jsonl', parts, 'application/x-ndjson');
}

// ---- Opening --------------------------------------------------------------

// The first view of an image is timed from the event that opened it to the
// frame after it is drawn.
function timeFirstView(start) {
  requestAnimationFrame(() => setTimeout(() => {
    performance.measure('velkan-first-view', { start, end: performance.now() });
  }, 0));
}

// Where a file is not one the page takes as an image, the message the
// programs give, and nothing else changes. An image file is 2048 or 3584
// bytes long; another length is taken only with force, and never one over
// the largest file velkan-set reads.
async function readImageFile(file, directory) {
  const name = file.name;
  if (directory) return { error: `${name}: Is a directory` };
  if (file.size > state.catalogue.max_image_file)
    return { error: `${name}: larger than any CDU image (over ${state.catalogue.max_image_file / 1048576} MiB)` };
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return { error: `${name}: cannot be read` };
  }
  return checkedImage(name, bytes);
}

function checkedImage(name, bytes) {
  const c = state.catalogue;
  if (bytes.length !== c.short_image_length && bytes.length !== c.full_image_length && !$('force').checked) {
    const check = state.velkan.check(name, bytes, bytes.length);
    const line = check.text.split('\n')[0];
    return { error: [line, 'Switch on force to open it all the same.'] };
  }
  return { name, bytes };
}

async function openSingle(file, start, directory) {
  const read = await readImageFile(file, directory);
  if (read.error) {
    showMessage(read.error);
    return;
  }
  setImage(read.name, read.bytes);
  timeFirstView(start);
}

async function openFiles(files, start, folder) {
  if (files.length === 0) return;
  if (files.length > 1 || folder || isArchive(files[0].name)) openFleet(files);
  else await openSingle(files[0], start, false);
}

$('open-files').addEventListener('change', (event) => {
  openFiles([...event.target.files], event.timeStamp, false);
  event.target.value = '';
});
// Chromium lists a folder between the picker closing, when the page has
// the focus again, and the change event: "Reading the folder..." shows from
// the moment the picker closes.
$('open-folder').addEventListener('click', () => {
  window.addEventListener('focus', () => {
    if (state.operation) return;
    selectTab('fleet');
    $('fleet-empty').hidden = true;
    showProgress({ kind: 'list' }, 'Reading the folder…', 0, null);
  }, { once: true });
});
$('open-folder').addEventListener('cancel', () => {
  if (state.operation && state.operation.kind === 'list') {
    endProgress(state.operation);
    $('fleet-empty').hidden = state.fleet !== null;
  }
});
$('open-folder').addEventListener('change', (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  if (state.operation && state.operation.kind === 'list') endProgress(state.operation);
  if (files.length === 0) {
    $('fleet-empty').hidden = state.fleet !== null;
    return;
  }
  openFiles(files, event.timeStamp, true);
});
$('open-second').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file) await openSecond(file, false);
});

async function openSecond(file, directory) {
  if (!state.image) {
    showMessage('Open an image first, then a second image to compare it with.');
    return;
  }
  const read = await readImageFile(file, directory);
  if (read.error) {
    showMessage(read.error);
    return;
  }
  clearMessage();
  state.second = { name: read.name, bytes: read.bytes };
  state.second.check = state.velkan.check(read.name, read.bytes, read.bytes.length);
  state.second.doc = JSON.parse(state.velkan.json(read.name, read.bytes, false));
  state.stale.add('compare');
  renderView(selectedTab());
}

function newImage(length) {
  setImage(`new_${length}.bin`, new Uint8Array(length));
  selectTab('edit');
}
$('new-2048').addEventListener('click', () => newImage(state.catalogue.short_image_length));
$('new-3584').addEventListener('click', () => newImage(state.catalogue.full_image_length));

// A hex dump pasted: opened as the file of its bytes would be, by the name
// given.
$('paste-open').addEventListener('click', () => {
  const form = $('paste');
  form.hidden = !form.hidden;
  $('paste-open').setAttribute('aria-expanded', String(!form.hidden));
  if (!form.hidden) $('paste-text').focus();
});
$('paste').addEventListener('submit', (event) => {
  event.preventDefault();
  const name = $('paste-name').value.trim() || 'pasted.bin';
  const parsed = state.velkan.parseHex($('paste-text').value);
  if (!parsed.ok) {
    showMessage(`${name}: ${parsed.error}`);
    return;
  }
  const read = checkedImage(name, parsed.bytes);
  if (read.error) {
    showMessage(read.error);
    return;
  }
  setImage(read.name, read.bytes);
  $('paste').hidden = true;
  $('paste-open').setAttribute('aria-expanded', 'false');
  selectTab('hex', true);
});
// Every file under a dropped folder, with its path from the folder.
async function filesUnder(entry, prefix) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ file, path: prefix + file.name }];
  }
  const reader = entry.createReader();
  const entries = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    entries.push(...batch);
  }
  const files = [];
  for (const e of entries) files.push(...await filesUnder(e, prefix + entry.name + '/'));
  return files;
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  const start = event.timeStamp;
  const toSecond = $('view-compare').contains(event.target) && state.image;
  const items = [...event.dataTransfer.items].filter((i) => i.kind === 'file');
  const entries = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  const files = [...event.dataTransfer.files];
  if (toSecond && files.length === 1) {
    await openSecond(files[0], entries[0] ? entries[0].isDirectory : false);
    return;
  }
  if (entries.length > 0 && entries.every(Boolean) && (entries.length > 1 || entries[0].isDirectory)) {
    if (entries.some((e) => e.isDirectory)) {
      selectTab('fleet');
      $('fleet-empty').hidden = true;
      showProgress({ kind: 'list' }, 'Reading the folder…', 0, null);
    }
    const all = [];
    for (const e of entries) all.push(...await filesUnder(e, ''));
    for (const { file, path } of all) Object.defineProperty(file, 'velkanPath', { value: path });
    openFleet(all.map(({ file }) => file));
    return;
  }
  await openFiles(files, start, false);
});

// ---- Start ----------------------------------------------------------------

window.velkanPage.ready = VelkanModule().then((module) => {
  state.velkan = velkanApi(module);
  state.catalogue = state.velkan.catalogue();
  for (const s of state.catalogue.settings) state.byKey.set(s.key, s);
  document.body.dataset.ready = 'true';
  // The worker, and its own copy of the module compiled, while the page is
  // idle: the first fleet then waits for neither.
  requestIdleCallback(() => { worker(); }, { timeout: 2000 });
});
