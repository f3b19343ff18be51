// velkan-json's documents as the JSON report writes them into memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/load.h"
#include "tests/support.h"
#include "writers/json_report.h"

namespace velkan::test {
namespace {

// A writer with no stream keeps the documents in its buffer, each as it
// would reach a stream, for as long as they fit; one that does not fit is
// lost (and flush() says so), never written past the buffer's end.
TEST(JsonReport, DocumentsWithNoStreamAreKeptWholeOrLost) {
    std::vector<std::uint8_t> bytes(3584, 0xFF);
    bytes[1678] = 0x01;
    for (const auto layout : {JsonWriter::Layout::Indented, JsonWriter::Layout::Compact}) {
        const std::string expected = document_of(bytes, "image.bin", layout);
        static char buffer[JsonWriter::kBufferSize];  // too large for the stack
        JsonWriter out(-1, buffer, layout);
        JsonReport report(out);
        bool lost = false;
        // Enough documents to fill the buffer several times over.
        for (std::size_t n = 0; n < 3 * JsonWriter::kBufferSize / expected.size(); ++n) {
            const std::size_t mark = out.mark();
            report.write({"image.bin", bytes.size(), {}}, loaded_image(bytes));
            ASSERT_EQ(out.layout(), layout) << "document " << n;
            ASSERT_EQ(out.depth(), 0u) << "document " << n;
            if (out.mark() > mark)
                ASSERT_EQ(out.since(mark), expected) << "document " << n;
            else
                lost = true;
        }
        EXPECT_TRUE(lost);
        EXPECT_FALSE(out.flush());
    }
}

}  // namespace
}  // namespace velkan::test
