#pragma once

// The catalogue as one JSON document: every setting any report prints, in
// report order, with what is the same in every image - its section, group,
// label, kind, field, the layouts that print it, its descriptions and the
// range its label states - and the constants of the image. velkan-json
// --catalogue writes it, and the browser page reads it to show, edit and
// place every setting; the compact document (json_compact.h) leaves all of
// it out and names each setting by its key alone.

#include "writers/json_writer.h"

namespace velkan {

// The whole document, its newline included:
//   {"format_version": 1, "version": "0.4a", "image_size": 3584,
//    "chunk1_size": 2048, "max_image_file": 1048576,
//    "short_image_length": 2048, "full_image_length": 3584,
//    "smart_offset": 1796, "smart_entries": 30, "smart_entry_size": 4,
//    "layouts": 3, "layout_key": "power_management_version",
//    "settings": [{"key", "label", "section_key", "section_title",
//                  "group", "group_key" (both "" outside a group),
//                  "place" ("[Section / Group] Label", as velkan-diff names
//                  the setting), "kind", "offset", "low_bit", "high_bit",
//                  "bit_count", "byte_count" and "mask" (the bytes the
//                  field spans and the bits it reads in each),
//                  "layouts": [0, 1, 2],
//                  "descriptions": [{"value", "text"}, ...],
//                  "range": null or {"low", "high"}}, ...]}
void write_json_catalogue(JsonWriter& out) noexcept;

}  // namespace velkan
