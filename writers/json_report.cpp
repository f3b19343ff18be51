#include "writers/json_report.h"

#include <cstring>

#include "model/report.h"

namespace velkan {

// Records the sections as the plain writer writes them: each setting's
// opening and end by the plain writer, and between them a slot for its
// value, at the place the writer stands there.
class JsonTemplate::Recorder final : public ReportStream {
public:
    Recorder(JsonWriter& out, JsonTemplate& recording) noexcept
        : out_(out), sections_(out), recording_(recording) {}

    void heading(const Heading& heading) override { sections_.heading(heading); }
    void numeric_line(const Setting& setting, unsigned, std::int32_t) override { add(setting); }
    void enumerated_line(const Setting& setting, unsigned, std::int32_t, const Description*) override {
        add(setting);
    }
    // The decoders' last call: the recording ends with the sections.
    void smart_attributes(std::span<const SmartAttribute>) override { sections_.end_sections(); }

    bool kept_every_slot() const noexcept { return kept_; }

private:
    void add(const Setting& setting) noexcept {
        sections_.begin_setting(setting);
        const Field field = setting.field;
        Slot slot{};
        slot.offset = field.offset;
        slot.shift = field.low_bit;
        slot.mask = static_cast<std::uint8_t>(field.byte_count() == 1 ? field.value_mask() : 0);
        // Where the value goes, for now; record() makes it the text after it.
        slot.fixed_at = static_cast<std::uint32_t>(out_.mark());
        slot.setting = &setting;
        slot.place = out_.place();
        kept_ = recording_.slots_.push_back(slot) && kept_;
        sections_.end_setting();
    }

    JsonWriter& out_;
    JsonSections sections_;
    JsonTemplate& recording_;
    bool kept_ = true;
};

bool JsonTemplate::record(JsonWriter::Layout layout, unsigned pm_layout, ReportDecoder decoder) noexcept {
    layout_ = layout;
    text_.clear();
    slots_.clear();
    values_.clear();
    texts_.clear();
    {
        // The recording starts where the sections of a document do, after
        // the head.
        JsonWriter out(text_, layout);
        write_json_head(out, {});
        const std::size_t start = out.mark();
        Recorder recorder(out, *this);
        CduImage image{};
        image[kPmVersionField.offset] = static_cast<std::uint8_t>(pm_layout);
        decoder(image, recorder);
        const std::size_t end = out.mark();
        if (!out.flush() || !recorder.kept_every_slot()) return false;
        // The text from each slot's place to the next one's.
        const std::size_t slots = slots_.size();
        first_at_ = static_cast<std::uint32_t>(start);
        first_size_ = static_cast<std::uint32_t>((slots > 0 ? slots_[0].fixed_at : end) - start);
        for (std::size_t i = 0; i < slots; ++i) {
            const std::size_t next = i + 1 < slots ? slots_[i + 1].fixed_at : end;
            slots_[i].fixed_size = static_cast<std::uint32_t>(next - slots_[i].fixed_at);
        }
    }
    return keep_value_texts();
}

bool JsonTemplate::keep_value(JsonWriter& values, const JsonWriter::Place& place, std::uint32_t value,
                              const Description* description) noexcept {
    values.go_to(place);
    const std::size_t at = values.mark();
    JsonSections::write_value(values, reported_value(value), description);
    const std::size_t size = values.mark() - at;
    if (size <= kCell) {  // the rest of its cell, which is copied with it
        char* p = values.claim(kCell - size);
        std::memset(p, 0, kCell - size);
        values.commit(p + (kCell - size));
    }
    return values.error() == 0 &&
           texts_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size)});
}

bool JsonTemplate::keep_value_texts() noexcept {
    // Every setting of one byte without a description shares the texts of
    // the 256 values with the others at its place (all stand at one place).
    JsonWriter values(values_, layout_);
    std::uint32_t numbers = 0;
    JsonWriter::Place numbers_place;
    bool have_numbers = false;
    for (Slot& slot : slots_) {
        if (slot.mask == 0) continue;
        if (!have_numbers || !(slot.place == numbers_place)) {
            numbers = static_cast<std::uint32_t>(texts_.size());
            numbers_place = slot.place;
            have_numbers = true;
            for (std::uint32_t v = 0; v < 256; ++v)
                if (!keep_value(values, slot.place, v, nullptr)) return false;
        }
        slot.texts = numbers;
        const Descriptions descriptions = slot.setting->descriptions;
        if (slot.setting->kind != Kind::Enumerated || descriptions.empty()) continue;
        // An enumerated setting's own texts: the numbers', but for the values
        // it describes (by their first description, as describe() finds it).
        const std::size_t count = std::size_t{slot.mask} + 1;
        const auto own = static_cast<std::uint32_t>(texts_.size());
        if (!texts_.reserve(own + count)) return false;
        for (std::size_t v = 0; v < count; ++v) texts_.push_back(texts_[numbers + v]);
        for (const Description& d : descriptions) {
            if (d.value >= count || describe(descriptions, d.value) != &d) continue;
            if (!keep_value(values, slot.place, d.value, &d)) return false;
            texts_[own + d.value] = texts_[texts_.size() - 1];
            texts_.resize(texts_.size() - 1);
        }
        slot.texts = own;
    }
    return values.flush();
}

void JsonTemplate::write(JsonWriter& out, const CduImage& image) const noexcept {
    const char* const text = text_.data();
    const char* const values = values_.data();
    const ValueText* const texts = texts_.data();
    out.commit(out.value_room(0));  // what stands before the value of "sections"
    out.put({text + first_at_, first_size_});
    for (const Slot& s : slots_) {
        if (s.mask != 0) [[likely]] {
            const ValueText v = texts[s.texts + ((image[s.offset] >> s.shift) & s.mask)];
            if (v.size <= kCell) [[likely]] {
                char* p = out.claim(kCell);
                std::memcpy(p, values + v.at, kCell);
                out.commit(p + v.size);
            } else {
                out.put({values + v.at, v.size});
            }
        } else {
            // A word: the plain writer writes it where the setting stands.
            const std::uint32_t raw = read_word(image, s.offset);
            const Setting& setting = *s.setting;
            const JsonWriter::Place here = out.place();
            out.go_to(s.place);
            JsonSections::write_value(out, reported_value(raw),
                                      setting.kind == Kind::Enumerated ? describe(setting.descriptions, raw) : nullptr);
            out.go_to(here);
        }
        out.put({text + s.fixed_at, s.fixed_size});
    }
    SmartAttribute defined[kSmartEntries];
    std::size_t count = 0;
    for (unsigned i = 0; i < kSmartEntries; ++i)
        if (smart_entry_defined(image, i)) defined[count++] = smart_entry(image, i);
    JsonSections::write_smart(out, {defined, count});
}

void JsonReport::write(const JsonImageInfo& about, const CduImage& image) noexcept {
    const unsigned layout = layout_of(read_field(image, kPmVersionField));
    Recording& recording = recording_[layout];
    if (recording == Recording::NotYet && seen_[layout])  // the second image of the layout
        recording = templates_[layout].record(out_.layout(), layout) ? Recording::Made : Recording::Failed;
    seen_[layout] = true;
    if (recording != Recording::Made) {
        write_json_document(out_, about, image);
        return;
    }
    write_json_head(out_, about);
    templates_[layout].write(out_, image);
    write_json_end(out_);
}

}  // namespace velkan
