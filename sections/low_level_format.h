#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::low_level_format {
// Seven 32-bit counts, eight bytes apart; the four bytes after each count are
// not part of the section. A count of 2^31 or more prints as negative.
inline constexpr Setting kRows[] = {
    numeric("Max LBA Count for 512B Sectors", "max_lba_count_512", word32(1716)),
    numeric("Max LBA Count for 512B Plus DIFF Sectors", "max_lba_count_512_diff", word32(1724)),
    numeric("Max LBA Count for 520B Sectors", "max_lba_count_520", word32(1732)),
    numeric("Max LBA Count for 524B", "max_lba_count_524", word32(1740)),
    numeric("Max LBA Count for 528B", "max_lba_count_528", word32(1748)),
    numeric("Max LBA Count for 4096 Sectors", "max_lba_count_4096", word32(1756)),
    numeric("Max LBA Count for 4096 Plus DIFF Sectors", "max_lba_count_4096_diff", word32(1764)),
};
inline constexpr Section kSection{{"\nLow Level Format Settings\n", "low_level_format"}, {kLabelWidth, kRows}};
}  // namespace tables::low_level_format

constexpr void write_low_level_format(const CduImage& image, ReportStream& out) {
    write_section(image, tables::low_level_format::kSection, out);
}

}  // namespace velkan
