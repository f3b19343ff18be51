#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "model/cdu_image.h"
#include "model/report.h"
#include "model/report_stream.h"
#include "tests/process.h"
#include "writers/json_writer.h"
#include "writers/text_report.h"

namespace velkan::test {

// Whether the tests run under AddressSanitizer. It maps terabytes of shadow
// memory at the start, so no limit of the address space can be set, and it
// holds freed memory in quarantine, so a process's peak memory says nothing
// of what the program itself keeps.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// The sample image of examples/, made by examples/make_sample.cpp.
inline const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// The bytes of the file, and those of the sample.
std::vector<std::uint8_t> bytes_of(const std::string& path);
std::vector<std::uint8_t> sample_bytes();

// An image of random bytes in one of the lengths a CDU image has (2048 or
// 3584), in a power-management layout of its own (mostly 1 or 2, sometimes
// any nibble), with some SMART entries empty: it holds undefined values and
// reserved bits, as images met in the field do.
std::vector<std::uint8_t> random_image(std::mt19937& random);

// Where SMART entry i lies: attribute, internal id, threshold, flag.
constexpr unsigned entry(unsigned i) { return kSmartTableOffset + kSmartEntrySize * i; }

struct Byte {
    unsigned offset;
    std::uint8_t value;
};

// An image of zeros with the given bytes set.
CduImage image_with(std::initializer_list<Byte> bytes);
CduImage image_with(const std::vector<Byte>& bytes);

// Writes a 32-bit little-endian word into the image.
void put_word(CduImage& image, unsigned offset, std::uint32_t value);

using Decoder = void (*)(const CduImage&, ReportStream&);

// Everything the body writes through a text writer, as a string.
std::string written(const std::function<void(TextReport&)>& body);

// What the text writer prints for the decoder (or the whole report).
std::string render(const CduImage& image, Decoder decoder);
std::string render_report(const CduImage& image);

// velkan-json's document of a file of these bytes, named file, as the JSON
// report writes it into memory.
std::string document_of(const std::vector<std::uint8_t>& bytes, const std::string& file = "image.bin",
                        JsonWriter::Layout layout = JsonWriter::Layout::Indented);
// velkan-json --compact's document of the same, on one line unless asked.
std::string compact_document_of(const std::vector<std::uint8_t>& bytes, const std::string& file = "image.bin",
                                JsonWriter::Layout layout = JsonWriter::Layout::Compact);

// A setting line as the report prints it: the label padded to the width,
// ": " and the rest (value and description).
std::string line(const std::string& label, const std::string& rest, unsigned width = 53);

std::vector<std::string> split_lines(const std::string& text);

// The text with every `from` replaced by `to`.
std::string replaced(const std::string& text, const std::string& from, const std::string& to);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A file name and its bytes.
struct ImageInput {
    std::string file;
    std::vector<std::uint8_t> bytes;
};
// The fuzz corpus, the sample, an image of zeroes, and a random image of
// every length from none to one byte more than an image, each with a layout
// value of 0 to 15 in turn (0, 1 and 2 the most often), some SMART entries
// empty and some all ones; some named oddly. The same every run.
std::vector<ImageInput> varied_inputs();

// velkan-set run with the arguments.
RunResult velkan_set(std::vector<std::string> args, const RunOptions& options = {});

// What stat(2) says of the path (and a failure of the test if it fails).
struct stat stat_of(const std::string& path);

// Every name in the directory, sorted: to see that nothing was left behind.
std::vector<std::string> names_in(const std::string& dir);

}  // namespace velkan::test
