#pragma once

// Messages of a bounded number. A document or a list of assignments in which
// every element is wrong gives a message for each, and a message is longer
// than the element it is about (it names the document, the element and what
// was wanted): holding them all would take many times the document's size,
// and printing them all would bury the first. So the first kMostMessages are
// kept; the others are counted, and a last message says how many there were.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkan {

// More than any document velkan-json writes can give: some 150, when every
// setting of a layout, every SMART entry and every reserved byte is wrong.
inline constexpr std::size_t kMostMessages = 200;

class BoundedMessages {
public:
    // Whether the next message is kept. When the list is full it is counted
    // instead, and the caller need not make it.
    bool keeps() noexcept {
        if (kept_.size() < kMostMessages) return true;
        ++left_out_;
        return false;
    }
    void add(std::string message) {
        if (keeps()) kept_.push_back(std::move(message));
    }
    // Every message of a list, kept or counted.
    void add(std::vector<std::string> messages) {
        for (std::string& m : messages) add(std::move(m));
    }
    bool empty() const noexcept { return kept_.empty(); }

    // The messages kept, then, when any were left out, one that counts them:
    // "doc.json: and 126897 more messages", where the prefix is "doc.json: ".
    std::vector<std::string> take(std::string_view prefix = {}) && {
        if (left_out_ > 0)
            kept_.push_back(std::string(prefix) + "and " + std::to_string(left_out_) +
                            (left_out_ == 1 ? " more message" : " more messages"));
        return std::move(kept_);
    }

private:
    std::vector<std::string> kept_;
    std::size_t left_out_ = 0;
};

}  // namespace velkan
