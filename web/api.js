// The calls into the module, for the page and its worker alike. Each takes
// texts and bytes, copies them into the module's memory, calls the C
// function with a pointer and a length for each, and gives back the text it
// made (parsed, where it is JSON).
function velkanApi(module) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // The result as bytes rather than text, for what only goes into a file.
  function call(name, ...args) { return decoder.decode(callForBytes(name, true, ...args)); }
  function bytes(name, ...args) { return callForBytes(name, false, ...args); }

  function callForBytes(name, view, ...args) {
    const pointers = [];
    const flat = [];
    for (const arg of args) {
      if (typeof arg === 'string' || arg instanceof Uint8Array) {
        const bytes = typeof arg === 'string' ? encoder.encode(arg) : arg;
        const at = module._malloc(bytes.length || 1);
        module.HEAPU8.set(bytes, at);
        pointers.push(at);
        flat.push(at, bytes.length);
      } else {
        flat.push(arg);
      }
    }
    try {
      const at = module['_' + name](...flat) >>> 0;
      const size = module._velkan_result_size() >>> 0;
      return view ? module.HEAPU8.subarray(at, at + size) : module.HEAPU8.slice(at, at + size);
    } finally {
      for (const at of pointers) module._free(at);
    }
  }
  const json = (name, ...args) => JSON.parse(call(name, ...args));

  return {
    catalogue: () => json('velkan_catalogue'),
    // velkan's whole output for a file of this name.
    text: (name, bytes) => call('velkan_text', name, bytes),
    // velkan-json's document: indented, or one compact line.
    json: (name, bytes, compact) => call('velkan_json', name, bytes, compact ? 1 : 0),
    // velkan-check: {text, json}, the whole file being `length` bytes long.
    check: (name, bytes, length) => json('velkan_check', name, bytes, length),
    // velkan-set's edit of the image named `name`: {ok, changed, changes,
    // said, new_findings}, with the image it writes when ok.
    set(name, bytes, assignments, force) {
      const result = json('velkan_set', name, bytes, assignments.join('\n'), force ? 1 : 0);
      if (result.ok) {
        const at = module._velkan_image_result() >>> 0;
        result.image = module.HEAPU8.slice(at, at + (module._velkan_image_result_size() >>> 0));
      }
      return result;
    },
    // velkan-diff of two images: {text, json, any}; with `bytes` as
    // velkan-diff --bytes.
    diff: (nameA, a, nameB, b, bytes) => json('velkan_diff', nameA, a, nameB, b, bytes ? 1 : 0),
    // The image as xxd prints it, and as xxd -i NAME does.
    hexText: (bytes) => call('velkan_hex_text', bytes),
    cArray: (name, bytes) => call('velkan_c_array', name, bytes),
    // A pasted hex dump (xxd, hexdump -C or plain hex): {ok, error}, with
    // its bytes when ok.
    parseHex(text) {
      const result = json('velkan_parse_hex', text);
      if (result.ok) {
        const at = module._velkan_image_result() >>> 0;
        result.bytes = module.HEAPU8.slice(at, at + (module._velkan_image_result_size() >>> 0));
      }
      return result;
    },
    fleet: {
      reset: () => module._velkan_fleet_reset(),
      // images: [{name, bytes, length}]
      add(images) {
        const names = images.map((i) => encoder.encode(i.name));
        let size = 0;
        images.forEach((image, n) => { size += 16 + names[n].length + image.bytes.length; });
        const at = module._malloc(size || 1);
        const view = new DataView(module.HEAPU8.buffer, at, size);
        let p = 0;
        images.forEach((image, n) => {
          view.setUint32(p, names[n].length, true);
          module.HEAPU8.set(names[n], at + p + 4);
          p += 4 + names[n].length;
          view.setUint32(p, image.bytes.length, true);
          view.setUint32(p + 4, image.length % 4294967296, true);
          view.setUint32(p + 8, Math.floor(image.length / 4294967296), true);
          module.HEAPU8.set(image.bytes, at + p + 12);
          p += 12 + image.bytes.length;
        });
        module._velkan_fleet_add(at, images.length);
        module._free(at);
      },
      // A tar archive added in pieces; each call gives {ok, error, files}.
      tarBegin: () => module._velkan_fleet_tar_begin(),
      tarFeed: (bytes) => json('velkan_fleet_tar_feed', bytes),
      tarEnd: () => json('velkan_fleet_tar_end'),
      images: () => module._velkan_fleet_images() >>> 0,
      names: () => json('velkan_fleet_names'),
      tally: (asJson) => call('velkan_fleet_tally', asJson ? 1 : 0),
      findings: () => json('velkan_fleet_findings'),
      // The fleet view's charts: their values from `first` on, `count` of them.
      charts: (first, count) => call('velkan_fleet_charts', first, count),
      holders: (what, value) => json('velkan_fleet_holders', what, value),
      // As bytes, for a file.
      lines: (first, count) => bytes('velkan_fleet_lines', first, count),
      // velkan-json --csv, or --csv-descriptions with descriptions.
      csv: (first, count, header, descriptions) => bytes('velkan_fleet_csv', first, count, header ? 1 : 0, descriptions ? 1 : 0),
      reference: (index) => json('velkan_fleet_reference', index),
    },
  };
}
