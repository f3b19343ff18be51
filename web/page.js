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

// ---- Tabs ---------------------------------------------------------------

const kTabs = ['report', 'text', 'map', 'edit', 'compare', 'fleet'];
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
  const at = kTabs.findIndex((t) => $('tab-' + t).getAttribute('aria-selected') === 'true');
  const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
  if (step === undefined) return;
  event.preventDefault();
  selectTab(kTabs[(at + step + kTabs.length) % kTabs.length], true);
});

// ---- Downloads ----------------------------------------------------------

function download(name, parts, type) {
  const blob = new Blob([].concat(parts), { type });
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  state.lastDownload = { name, size: blob.size };
}

// ---- Where a setting lies -----------------------------------------------

// "byte 1542, bits 4-5", as a setting's offset and bits are shown.
function placeOf(offset, lowBit, highBit) {
  if (highBit - lowBit === 31) return `bytes ${offset}-${offset + 3}, bits 0-31`;
  return lowBit === highBit ? `byte ${offset}, bit ${lowBit}` : `byte ${offset}, bits ${lowBit}-${highBit}`;
}

// The bytes each setting of the image reads, with the bits it reads in
// each (the catalogue's byte_count and mask of its field): for every byte,
// the settings (and SMART entries) that read it.
function byteOwners(doc) {
  const owners = new Map();
  const add = (offset, mask, owner) => {
    if (!owners.has(offset)) owners.set(offset, []);
    owners.get(offset).push({ mask, ...owner });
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
  return owners;
}

// Colours far enough apart to tell the sections apart, in the order the
// sections are first seen.
const kColours = ['#e6194b', '#3cb44b', '#ffe119', '#4363d8', '#f58231', '#911eb4', '#42d4f4', '#f032e6',
  '#bfef45', '#fabed4', '#469990', '#dcbeff', '#9a6324', '#aaffc3', '#808000', '#ffd8b1'];
function colourOf(sectionKey) {
  if (!state.sectionColours.has(sectionKey)) {
    const n = state.sectionColours.size;
    state.sectionColours.set(sectionKey, kColours[n % kColours.length] + 'b0');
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
  state.image = { name, base: bytes, bytes, edits: new Map(), result: null };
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
  state.stale.add('map');
  state.stale.add('compare');
  renderView(selectedTab());
}
function selectedTab() {
  return kTabs.find((t) => $('tab-' + t).getAttribute('aria-selected') === 'true');
}
function renderView(name) {
  if (!state.stale.has(name) || !state.image) return;
  state.stale.delete(name);
  if (name === 'map') renderMap($('view-map'), state.image, null);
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
  const parts = [el('h2', {}, image.name, image.result && image.result.changed ? ' (edited)' : '')];
  const notes = [...doc.messages, ...findings.image.map((f) => f.message)];
  parts.push(el('p', { class: 'about' }, `${doc.bytes_read} bytes read of ${image.bytes.length}. `,
    findings.all.length === 0 ? 'velkan-check finds nothing.' :
      `velkan-check finds ${findings.all.length} thing${findings.all.length === 1 ? '' : 's'}.`));
  if (notes.length > 0) parts.push(el('ul', { class: 'notes' }, notes.map((n) => el('li', {}, n))));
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
        el('th', { scope: 'row', tabindex: 0, title: place, 'aria-describedby': 'where-' + s.key },
          s.label, el('span', { class: 'where', id: 'where-' + s.key, role: 'tooltip' }, place)),
        el('td', { class: 'value' }, String(s.value)),
        el('td', {}, s.description ?? ''),
        el('td', { class: 'check' }, found.map((f) => el('div', {}, f.message)))));
    }
    const reserved = findings.bySection.get(section.key) || [];
    parts.push(el('section', { class: 'report-section', style: `--section: ${colourOf(section.key)}` },
      el('h3', {}, section.title),
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Setting'), el('th', { scope: 'col' }, 'Value'),
          el('th', { scope: 'col' }, 'Description'), el('th', { scope: 'col' }, 'velkan-check'))),
        el('tbody', {}, rows)),
      reserved.length ? el('ul', { class: 'reserved' }, reserved.map((f) => el('li', {}, f.message))) : null));
  }
  const smart = doc.smart;
  parts.push(el('section', { class: 'report-section', style: `--section: ${colourOf('smart')}` },
    el('h3', {}, 'SMART'),
    smart.default ? el('p', {}, 'The SMART table is at its default: no entry is defined.') :
      el('table', {},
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

// The image's bytes in rows of 32: each byte a setting reads in its
// section's colour, reserved bits that are set marked, and `highlight`
// (offsets) outlined. Hovering or moving to a byte names what reads it.
function renderMap(view, image, highlight) {
  const owners = byteOwners(image.doc);
  const reserved = new Map();
  for (const f of findingsOf(image.check).all)
    if (f.kind === 'reserved_bits') reserved.set(f.offset, f);
  const bytes = new Uint8Array(state.catalogue.image_size);
  bytes.set(image.bytes.subarray(0, bytes.length));
  const status = el('p', { class: 'map-status', 'aria-live': 'polite' }, 'Hover over a byte, or move with the arrow keys.');
  const grid = el('div', { class: 'map', tabindex: 0, role: 'grid', 'aria-label': 'bytes of the image',
    'aria-describedby': 'map-help' });
  // Rows that hold no byte a setting reads are left out, a gap row saying
  // which offsets they span.
  const cells = new Map();
  const frag = document.createDocumentFragment();
  const shown = (row) => {
    for (let i = row; i < row + 32; ++i) if (owners.has(i) || reserved.has(i)) return true;
    return false;
  };
  let gap = null;
  const endGap = (end) => {
    if (gap !== null) frag.append(el('span', { class: 'gap' }, `bytes ${gap}-${end - 1}: no setting reads them`));
    gap = null;
  };
  for (let row = 0; row < bytes.length; row += 32) {
    if (!shown(row)) {
      if (gap === null) gap = row;
      continue;
    }
    endGap(row);
    frag.append(el('span', { class: 'row-label' }, String(row)));
    for (let i = row; i < row + 32; ++i) {
      const o = owners.get(i);
      const cell = el('span', { class: 'byte' + (o ? ' read' : '') + (reserved.has(i) ? ' reserved' : '') +
        (highlight && highlight.has(i) ? ' highlight' : ''), 'data-offset': i });
      if (o) cell.style.background = colourOf(o[0].section);
      cells.set(i, cell);
      frag.append(cell);
    }
  }
  endGap(bytes.length);
  grid.append(frag);
  const describe = (i) => {
    const o = owners.get(i) || [];
    const names = o.map((x) => `[${x.title}${x.group ? ' / ' + x.group : ''}] ${x.label} (${x.key}, mask 0x${x.mask.toString(16).padStart(2, '0')})`);
    const r = reserved.get(i);
    return `byte ${i} = 0x${bytes[i].toString(16).padStart(2, '0')}: ` +
      (names.length ? names.join('; ') : 'no setting reads it') + (r ? `; ${r.message}` : '');
  };
  // The cursor moves over the bytes shown, skipping the rows left out.
  const offsets = [...cells.keys()];
  let cursor = -1;
  const move = (i) => {
    if (cursor >= 0) cells.get(offsets[cursor]).classList.remove('cursor');
    cursor = Math.max(0, Math.min(offsets.length - 1, i));
    cells.get(offsets[cursor]).classList.add('cursor');
    status.textContent = describe(offsets[cursor]);
  };
  grid.addEventListener('mouseover', (event) => {
    const offset = event.target.dataset && event.target.dataset.offset;
    if (offset === undefined) return;
    event.target.title = describe(Number(offset));
    status.textContent = event.target.title;
  });
  grid.addEventListener('focus', () => { if (cursor < 0) move(offsets.findIndex((o) => owners.has(o))); });
  grid.addEventListener('keydown', (event) => {
    const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: 32, ArrowUp: -32, PageDown: 512, PageUp: -512 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    move(cursor + step);
    cells.get(offsets[cursor]).scrollIntoView({ block: 'nearest' });
  });
  const sections = [...new Map([...owners.values()].flat().map((o) => [o.section, o.title])).entries()];
  view.replaceChildren(
    el('h2', {}, 'Byte map: ', image.name),
    el('p', { id: 'map-help', class: 'about' }, 'Each byte a setting reads is coloured by its section; reserved bits that are set are marked with a red corner.',
      highlight ? ' Outlined: the bytes of the settings that differ.' : ''),
    el('ul', { class: 'legend' }, sections.map(([key, title]) => el('li', {}, el('span', { class: 'swatch', style: `background: ${colourOf(key)}` }), title)),
      el('li', {}, el('span', { class: 'swatch reserved' }), 'reserved bits set')),
    status, grid);
}

// ---- Editing ------------------------------------------------------------

const kOther = 'other';

// One control per setting the image's report prints, made from its row
// of the catalogue, and one row per SMART entry. A control that is changed
// becomes an assignment, as velkan-set takes it on its command line.
function buildEditor() {
  const view = $('view-edit');
  const image = state.image;
  const doc = image.doc;
  const parts = [el('h2', {}, 'Edit: ', image.name)];
  const outcome = el('div', { id: 'edit-outcome', 'aria-live': 'polite' });
  parts.push(el('div', { class: 'toolbar' },
    el('button', { type: 'button', id: 'download-image', onclick: () => download(image.name, image.bytes, 'application/octet-stream') }, 'Download image'),
    el('button', { type: 'button', id: 'download-json', onclick: () => download(image.name + '.json', state.velkan.json(image.name, image.bytes, false), 'application/json') }, 'Download JSON'),
    el('button', { type: 'button', id: 'edit-reset', onclick: () => { image.edits.clear(); applyEdits(true); } }, 'Undo all changes')),
    el('p', { class: 'about' }, 'Changes, as velkan-set lists them; a refusal gives velkan-set\'s messages and writes nothing:'),
    outcome);
  const form = el('form', { id: 'edit-form', onsubmit: (e) => e.preventDefault() });
  for (const section of doc.sections) {
    const fieldset = el('fieldset', { style: `--section: ${colourOf(section.key)}` }, el('legend', {}, section.title));
    let group = null;
    for (const s of section.settings) {
      if (s.group !== group) {
        group = s.group;
        if (group) fieldset.append(el('h4', {}, group));
      }
      fieldset.append(settingControl(s));
    }
    form.append(fieldset);
  }
  form.append(smartEditor(doc));
  parts.push(form);
  view.replaceChildren(...parts);
  if (!image.result) edit(image);
  showOutcome();
}

function assign(key, value) {
  const edits = state.image.edits;
  edits.delete(key);  // the latest change goes last, as on a command line
  edits.set(key, value);
  applyEdits(false);
}

function settingControl(s) {
  const entry = state.byKey.get(s.key);
  const id = 'edit-' + s.key;
  const place = placeOf(s.offset, s.low_bit, s.high_bit);
  const label = el('label', { for: id, title: place }, s.label, el('span', { class: 'where' }, place));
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
    return el('div', { class: 'control', 'data-key': s.key }, label, select, other);
  }
  // A number bounded by the field: 0 to its mask moved down to bit 0, a
  // 32-bit count also negative, as velkan prints it.
  const word = entry.bit_count === 32;
  const input = el('input', { id, type: 'number', 'data-key': s.key, step: 1,
    min: word ? -2147483648 : 0, max: word ? 4294967295 : entry.mask >> entry.low_bit,
    value: pending !== undefined ? pending : String(s.value) });
  input.addEventListener('change', () => { if (input.value !== '') assign(s.key, input.value); });
  return el('div', { class: 'control', 'data-key': s.key }, label, input);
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

// What velkan-set would say: the changes its dry run lists, or each
// refusal; with force, the new findings it writes all the same. Each
// control whose setting gets a new finding is marked.
function showOutcome() {
  const result = state.image.result;
  const outcome = $('edit-outcome');
  $('download-image').disabled = !result.ok;
  $('download-json').disabled = !result.ok;
  for (const marked of document.querySelectorAll('#edit-form .control.new-finding')) marked.classList.remove('new-finding');
  for (const f of result.new_findings) {
    const control = f.key && document.querySelector(`#edit-form .control[data-key="${f.key}"]`);
    if (control) control.classList.add('new-finding');
  }
  const said = result.said.join('\n');
  if (!result.ok) {
    outcome.replaceChildren(el('pre', { id: 'edit-errors', class: 'refused', role: 'alert' }, said));
    return;
  }
  const parts = [];
  if (said)
    parts.push(el('p', { class: 'about' }, 'Written with force, though velkan-check finds what the image did not have:'),
      el('pre', { id: 'edit-told', class: 'forced', tabindex: 0, 'aria-label': 'new findings written with force' }, said));
  parts.push(el('pre', { id: 'edit-changes', tabindex: 0, 'aria-label': 'changes' }, result.changes));
  if (!result.changed) parts.push(el('p', { class: 'about' }, state.image.edits.size ? 'No change.' : 'No change yet.'));
  outcome.replaceChildren(...parts);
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
  const diff = state.velkan.diff(a.name, a.bytes, b.name, b.bytes);
  const differences = diff.json.differences;
  const highlight = new Set();
  for (const d of differences) {
    const s = state.byKey.get(d.key);
    for (let i = 0; i < s.byte_count; ++i) highlight.add(s.offset + i);
  }
  const c = state.catalogue;
  for (const d of diff.json.smart)
    for (let i = 0; i < c.smart_entry_size; ++i) highlight.add(c.smart_offset + d.index * c.smart_entry_size + i);
  const show = (side) => side === null ? 'absent' : side.description === null ? String(side.value) : `${side.value} (${side.description})`;
  const entry = entryText;
  // Reserved bits, as velkan-diff compares them: the bits of a byte that
  // the image's layout reads, outside every setting.
  const hex = (v) => '0x' + v.toString(16).padStart(2, '0');
  for (const d of diff.json.reserved) highlight.add(d.offset);
  const reservedRows = diff.json.reserved.map((d) => el('tr', { class: 'reserved' },
    el('th', { scope: 'row' }, `[Reserved] byte ${d.offset}`), el('td', {}, hex(d.a)), el('td', {}, hex(d.b))));
  const bytesRead = diff.json.a.bytes_read !== diff.json.b.bytes_read ?
    el('tr', {}, el('th', { scope: 'row' }, '[Image] bytes read'), el('td', {}, String(diff.json.a.bytes_read)), el('td', {}, String(diff.json.b.bytes_read))) : null;
  const map = el('div', { class: 'compare-map' });
  const rows = differences.map((d) => el('tr', { 'data-key': d.key },
    el('th', { scope: 'row' }, state.byKey.get(d.key).place),
    el('td', {}, show(d.a)), el('td', {}, show(d.b))));
  const smartRows = diff.json.smart.map((d) => el('tr', {},
    el('th', { scope: 'row' }, `[SMART] ${String(d.index).padStart(2, '0')}`), el('td', {}, entry(d.a)), el('td', {}, entry(d.b))));
  result.replaceChildren(
    el('h2', {}, a.name, ' and ', b.name),
    el('p', { class: 'about' }, diff.any ? `${differences.length + diff.json.smart.length + diff.json.reserved.length + (bytesRead ? 1 : 0)} differences, as velkan-diff lists them.` : 'velkan-diff finds no difference.'),
    el('table', { id: 'compare-table' },
      el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Setting'), el('th', { scope: 'col' }, a.name), el('th', { scope: 'col' }, b.name))),
      el('tbody', {}, bytesRead, rows, smartRows, reservedRows)),
    el('h3', {}, 'velkan-diff'),
    el('pre', { id: 'compare-text', tabindex: 0, 'aria-label': 'velkan-diff output' }, diff.text),
    map);
  renderMap(map, a, highlight);
}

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
function ask(message) {
  return new Promise((resolve) => {
    const id = ++requestId;
    state.requests.set(id, resolve);
    worker().postMessage({ ...message, id });
  });
}

function fleetMessage(m) {
  if (m.type === 'progress' || m.type === 'export-progress') {
    $('fleet-bar').max = m.total;
    $('fleet-bar').value = m.done;
    $('fleet-count').textContent = `${m.done} of ${m.total}`;
  } else if (m.type === 'decoded') {
    $('fleet-progress').hidden = true;
    state.fleet = m;
    renderFleet();
    performance.mark('velkan-fleet-shown');
  } else if (state.requests.has(m.id)) {
    $('fleet-progress').hidden = true;
    state.requests.get(m.id)(m);
    state.requests.delete(m.id);
  }
}

function openFleet(files) {
  selectTab('fleet');
  clearMessage();
  const named = files.map((file) => ({ file, name: file.velkanPath || file.webkitRelativePath || file.name }));
  named.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  state.fleet = null;
  $('fleet-result').replaceChildren();
  $('fleet-empty').hidden = true;
  $('fleet-progress').hidden = false;
  $('fleet-bar').max = named.length;
  $('fleet-bar').value = 0;
  $('fleet-count').textContent = `0 of ${named.length}`;
  performance.mark('velkan-fleet-start');
  worker().postMessage({ type: 'decode', files: named.map((n) => n.file), names: named.map((n) => n.name),
    keep: state.catalogue.image_size });
}

// Cancel: the worker and what it decoded so far are dropped at once.
$('fleet-cancel').addEventListener('click', () => {
  if (state.worker) state.worker.terminate();
  state.worker = null;
  for (const resolve of state.requests.values()) resolve(null);
  state.requests.clear();
  $('fleet-progress').hidden = true;
  $('fleet-result').replaceChildren(el('p', { id: 'fleet-cancelled', role: 'status' }, `Cancelled after ${$('fleet-bar').value} of ${$('fleet-bar').max} images.`));
  state.fleet = null;
});

// A tally entry's place: "[Section / Group] Label", "[SMART] 07" or
// "[Image] bytes read", as velkan-diff names it.
function chartsOf(tally) {
  const charts = [];
  if (tally.bytes_read.length > 1)
    charts.push({ title: '[Image] bytes read', what: 'bytes_read', values: tally.bytes_read.map((v) => ({ ...v, text: String(v.value), key: v.value })) });
  for (const d of tally.differences)
    charts.push({ title: state.byKey.get(d.key).place, what: d.key,
      values: d.values.map((v) => ({ ...v, text: v.value === null ? 'absent' : v.description === null ? String(v.value) : `${v.value} (${v.description})`,
        key: v.value === null ? 2 ** 32 : v.value >>> 0 })) });
  for (const d of tally.smart) {
    charts.push({ title: `[SMART] ${String(d.index).padStart(2, '0')}`, what: 'smart_' + String(d.index).padStart(2, '0'),
      values: d.values.map((v) => {
        const e = v.value;
        const key = e === null ? 0 : ((e.attribute * 2 ** 24) + (e.internal_id << 16) + (e.threshold << 8) + e.flag);
        return { ...v, text: entryText(e), key };
      }) });
  }
  return charts;
}

// Bars shown for a chart before "more values".
const kBars = 12;

function renderFleet() {
  const f = state.fleet;
  const result = $('fleet-result');
  const charts = chartsOf(f.tally);
  const list = el('div', { id: 'fleet-images', 'aria-live': 'polite' });
  const parts = [
    el('h2', {}, `Fleet: ${f.names.length} images`),
    f.unread.length ? el('ul', { class: 'notes', id: 'fleet-unread' }, f.unread.map((n) => el('li', {}, `${n}: cannot be read; left out`))) : null,
    el('div', { class: 'toolbar' },
      el('button', { type: 'button', id: 'export-jsonl', onclick: () => exportFleet('jsonl') }, 'Export JSON Lines'),
      el('button', { type: 'button', id: 'export-csv', onclick: () => exportFleet('csv') }, 'Export CSV'),
      el('button', { type: 'button', id: 'export-csv-descriptions', onclick: () => exportFleet('csv-descriptions') },
        'Export CSV with descriptions'),
      el('button', { type: 'button', id: 'export-tally', onclick: async () => {
        const m = await ask({ type: 'tally' });
        if (m) download('tally.json', m.text, 'application/json');
      } }, 'Download velkan-diff --json')),
    el('h3', {}, 'What differs'),
    el('p', { class: 'about' }, charts.length ? `${charts.length} settings, SMART entries or lengths are not the same in all images. Choose a bar to list its images.` : 'Every image is the same in every setting.'),
  ];
  const chartList = el('div', { class: 'charts' });
  for (const chart of charts) {
    const total = chart.values.reduce((n, v) => n + v.count, 0);
    const max = Math.max(...chart.values.map((v) => v.count));
    // The most common values, and the rest at a click.
    const bar = (v) => el('button', { type: 'button', class: 'bar', 'data-value': v.text, 'data-count': v.count,
        'aria-label': `${chart.title}: ${v.text}: ${v.count} image${v.count === 1 ? '' : 's'}; list them`,
        onclick: async () => {
          const m = await ask({ type: 'holders', what: chart.what, value: v.key });
          if (!m) return;
          list.replaceChildren(el('h4', {}, `${chart.title}: ${v.text}: ${m.images.length} image${m.images.length === 1 ? '' : 's'}`),
            el('ul', { class: 'image-list' }, m.images.map((i) => el('li', {}, f.names[i]))));
        } },
        el('span', { class: 'bar-label' }, v.text),
        el('span', { class: 'bar-track' }, el('span', { class: 'bar-fill', style: `width: ${(100 * v.count / max).toFixed(1)}%` })),
        el('span', { class: 'bar-count' }, String(v.count)));
    const figure = el('figure', { class: 'chart', 'data-what': chart.what },
      el('figcaption', {}, `${chart.title}: ${chart.values.length} values in ${total} images`),
      chart.values.slice(0, kBars).map(bar));
    if (chart.values.length > kBars) {
      const rest = chart.values.slice(kBars);
      const more = el('button', { type: 'button', class: 'more', onclick: () => more.replaceWith(...rest.map(bar)) },
        `${rest.length} more values in ${rest.reduce((n, v) => n + v.count, 0)} images: show them`);
      figure.append(more);
    }
    chartList.append(figure);
  }
  parts.push(chartList, list);
  // velkan-check's findings, counted over the fleet.
  const findings = f.findings.findings;
  parts.push(el('h3', {}, 'velkan-check'),
    el('p', { class: 'about' }, `${f.findings.images_with_findings} of ${f.names.length} images have findings.`),
    findings.length ? el('table', { id: 'fleet-findings' },
      el('thead', {}, el('tr', {}, ['Finding', 'Section', 'Where', 'Count'].map((h) => el('th', { scope: 'col' }, h)))),
      el('tbody', {}, findings.map((x) => el('tr', {},
        el('td', {}, x.kind.replace('_', ' ')), el('td', {}, x.section_title || ''),
        el('td', {}, x.key ? `${x.label} (${x.key})` : x.offset !== null ? `byte ${x.offset}` : 'the file'),
        el('td', { class: 'value' }, String(x.count)))))) : null);
  // Each image against a reference.
  const select = el('select', { id: 'fleet-reference' }, f.names.map((n, i) => el('option', { value: i }, n)));
  const referenceOut = el('div', { id: 'fleet-reference-result' });
  parts.push(el('h3', {}, 'Against a reference'),
    el('div', { class: 'toolbar' }, el('label', { for: 'fleet-reference' }, 'Reference image'), select,
      el('button', { type: 'button', id: 'fleet-compare', onclick: async () => {
        const m = await ask({ type: 'reference', index: Number(select.value) });
        if (!m) return;
        const images = m.result.json.images.filter((i) => i.differences.length || i.smart.length || i.bytes_read !== m.result.json.reference.bytes_read);
        referenceOut.replaceChildren(
          el('p', { class: 'about' }, `${images.length} of ${f.names.length} images differ from ${f.names[Number(select.value)]}, as velkan-diff --reference lists them:`),
          el('pre', { id: 'fleet-reference-text', tabindex: 0, 'aria-label': 'velkan-diff --reference output' }, m.result.text));
      } }, 'Compare each image with it')),
    referenceOut);
  result.replaceChildren(...parts.filter(Boolean));
}

async function exportFleet(form) {
  $('fleet-progress').hidden = false;
  const m = await ask({ type: 'export', form });
  if (!m) return;
  state.lastExport = { form, ms: m.ms, images: m.images };
  // As velkan-json --csv, --csv-descriptions and --lines write them.
  if (form === 'csv') download('fleet.csv', m.parts, 'text/csv');
  else if (form === 'csv-descriptions') download('fleet-descriptions.csv', m.parts, 'text/csv');
  else download('fleet.jsonl', m.parts, 'application/x-ndjson');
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
  if (files.length > 1 || folder) openFleet(files);
  else await openSingle(files[0], start, false);
}

$('open-files').addEventListener('change', (event) => {
  openFiles([...event.target.files], event.timeStamp, false);
  event.target.value = '';
});
$('open-folder').addEventListener('change', (event) => {
  openFiles([...event.target.files], event.timeStamp, true);
  event.target.value = '';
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
});
