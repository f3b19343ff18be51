// velkan-json: the settings of CDU images as JSON, one document per image.
//
// Built, like velkan, without the C++ runtime library: a fleet of images is
// decoded in one process, at little more than the cost of reading them.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/companion.h"
#include "cli/line_output.h"
#include "cli/settings_output.h"
#include "writers/csv_report.h"
#include "writers/file_name.h"
#include "writers/json_catalogue.h"
#include "writers/json_compact.h"
#include "writers/json_report.h"
#include "writers/sql_schema.h"

namespace {

constexpr const char* kProgram = "velkan-json";

constexpr std::string_view kUsage =
    "usage: velkan-json [--help] [--version] [--lines] [--compact] [--files-from FILE [-0]] IMAGE...\n"
    "       velkan-json --csv|--csv-descriptions [--files-from FILE [-0]] IMAGE...\n"
    "       velkan-json --sql-schema [--csv|--csv-descriptions] [--table NAME]\n"
    "       velkan-json --catalogue [--lines]\n"
    "       velkan-json --settings IMAGE\n"
    "Writes the settings of each CDU image as JSON: one indented document for one\n"
    "image; with more images, --lines or --files-from, one compact document per line.\n"
    "With --csv, a CSV table instead: a header row and one row per image.\n"
    "IMAGE may be - for standard input.\n"
    "  --lines            one compact document per line even for one image\n"
    "  --compact          per image only what differs between images: the file,\n"
    "                     bytes_read, layout, each setting's raw value by its key,\n"
    "                     the SMART table and the reserved bits set\n"
    "  --catalogue        one document of every setting by its key, with its\n"
    "                     section, label, kind, field, values and range; reads no\n"
    "                     image\n"
    "  --csv              columns file, bytes_read, each setting's value by its key\n"
    "                     and smart_00 to smart_29\n"
    "  --csv-descriptions the same, with each description beside its value (KEY_text)\n"
    "  --sql-schema       the SQLite statements that make a table for the CSV's\n"
    "                     columns, INTEGER or TEXT (with --csv-descriptions, for its\n"
    "                     columns); reads no image\n"
    "  --table NAME       the table's name: letters, digits and _ (default drives)\n"
    "  --settings         the whole image as text that velkan-set reads back: a\n"
    "                     KEY=VALUE line per setting and SMART entry, and the bytes\n"
    "                     no setting reads\n"
    "  --files-from FILE  read the image paths from FILE (- for standard input),\n"
    "                     one per line, after the IMAGEs on the command line\n"
    "  -0, --null         the paths in FILE end with NUL bytes, not newlines\n"
    "Exit status: 0 when every document was written, 2 on trouble (an image that\n"
    "cannot be read gives a message and no document; the others are still written).\n";

// SIGTERM, SIGINT and SIGHUP stop the run between two images: the documents
// written stay whole, the images not read are said, and the program then
// ends by that signal. A signal ignored when the program starts (as nohup
// leaves SIGHUP) stays ignored.
volatile std::sig_atomic_t stop_signal = 0;
unsigned long long not_read = 0;  // images left after the stop

extern "C" void on_stop(int signal) { stop_signal = signal; }

void stop_on_signals() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

const char* signal_name(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

// After a stop: says how many images were not read and ends the program by
// the signal; false when there was none.
bool stopped() {
    const int signal = stop_signal;
    if (signal == 0) return false;
    std::fprintf(stderr, "%s: stopped by %s: %llu images have no document\n", kProgram, signal_name(signal),
                 not_read);
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return true;  // not reached
}

// Loads the image the path names and hands it to emit(path, loaded, image),
// or says on standard error why it cannot be read. The path ends in a NUL
// byte. After a stop, the first image left is named and the others counted.
template <typename Emit>
bool decode(std::string_view path, Emit& emit) {
    if (stop_signal != 0) {
        if (not_read++ == 0) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "not read, nor any after it: stopped by %s",
                          signal_name(stop_signal));
            velkan::say_about(kProgram, path, reason);
        }
        return false;
    }
    velkan::CduImage image;
    velkan::LoadResult loaded;
    if (!velkan::load_operand(kProgram, path.data(), image, loaded)) return false;
    emit(path, loaded, image);
    return true;
}

// Every image the command line and the list name, in order, through emit;
// false when any could not be read (or the list itself).
template <typename Emit>
bool each_image(velkan::NamedImages& images, Emit&& emit) {
    bool read = true;
    const bool named =
        images.for_each([&](const char* path) { read &= decode(path, emit); }, [](const char*) {});
    return read && named;
}

// A wrong command line: the usage after what is wrong; the exit status.
int usage() {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return velkan::kTroubleStatus;
}
int usage_error(const char* problem) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem);
    return usage();
}

// --sql-schema: the statements that make the table, and nothing else.
int write_schema(const velkan::CommandLine& line, bool lines, const char* files_from, const char* table,
                 bool descriptions) {
    if (lines) return usage_error("--sql-schema and --lines cannot be used together");
    if (!line.operands.empty() || files_from != nullptr)
        return usage_error("--sql-schema reads no image: it writes the statements alone");
    if (!velkan::valid_sql_table_name(table)) {
        // The name shown as file names are: it may hold any byte.
        std::fprintf(stderr, "%s: --table '", kProgram);
        velkan::print_shown_name(stderr, table);
        std::fputs("': a table's name is ASCII letters, digits and _, starting with neither a digit nor "
                   "sqlite_\n",
                   stderr);
        return usage();
    }
    char buffer[4096];  // written out whenever it is full
    velkan::OutputBuffer out;
    out.start(STDOUT_FILENO, buffer, sizeof buffer);
    velkan::write_sql_schema(out, table, descriptions);
    out.flush();
    return velkan::finish_stdout(kProgram, out.error()) ? 0 : velkan::kTroubleStatus;
}

// --catalogue: the one document, indented unless --lines.
int write_catalogue(const velkan::CommandLine& line, bool lines, const char* files_from) {
    if (!line.operands.empty() || files_from != nullptr)
        return usage_error("--catalogue reads no image: it writes the catalogue alone");
    static char buffer[velkan::JsonWriter::kMostClaimed + 4096];  // written out whenever it is full
    velkan::JsonWriter out(STDOUT_FILENO, buffer,
                           lines ? velkan::JsonWriter::Layout::Compact : velkan::JsonWriter::Layout::Indented);
    velkan::write_json_catalogue(out);
    out.flush();
    return velkan::finish_stdout(kProgram, out.error()) ? 0 : velkan::kTroubleStatus;
}

}  // namespace

int main(int argc, char** argv) {
    bool lines = false;
    bool csv = false;
    bool csv_descriptions = false;
    bool sql_schema = false;
    bool compact_form = false;
    bool catalogue = false;
    bool nul = false;
    bool settings = false;
    const char* files_from = nullptr;
    const char* table = nullptr;
    const velkan::CompanionOption options[] = {
        {"", "--lines", &lines},
        {"", "--settings", &settings},
        {"", "--csv", &csv},
        {"", "--csv-descriptions", &csv_descriptions},
        {"", "--sql-schema", &sql_schema},
        {"", "--compact", &compact_form},
        {"", "--catalogue", &catalogue},
        {"", "--table", nullptr, &table},
        {"-0", "--null", &nul},
        {"", "--files-from", nullptr, &files_from},
    };
    const velkan::Companion companion{kProgram, kUsage, options, 0};
    const velkan::CommandLine line = velkan::parse_command_line(companion, argc, argv);
    if (!line.run) return line.exit_status;
    if (table != nullptr && !sql_schema)
        return usage_error("--table names the table of --sql-schema, which is not given");
    const bool any_csv = csv || csv_descriptions;
    if (catalogue && (sql_schema || any_csv || compact_form))
        return usage_error(sql_schema ? "--catalogue and --sql-schema cannot be used together"
                           : compact_form ? "--catalogue and --compact cannot be used together"
                                          : "--catalogue and --csv cannot be used together");
    if (sql_schema && compact_form) return usage_error("--sql-schema and --compact cannot be used together");
    if (sql_schema)
        return write_schema(line, lines, files_from, table != nullptr ? table : "drives", csv_descriptions);
    if (compact_form && any_csv)
        return usage_error(csv ? "--compact and --csv cannot be used together"
                               : "--compact and --csv-descriptions cannot be used together");
    if (lines && (csv || csv_descriptions)) {
        std::fprintf(stderr, "%s: %s and --lines cannot be used together\n", kProgram,
                     csv ? "--csv" : "--csv-descriptions");
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    }
    if (settings) {
        if (lines || csv || csv_descriptions || compact_form || catalogue || nul || files_from != nullptr ||
            line.operands.size() != 1) {
            std::fprintf(stderr, "%s: --settings takes one IMAGE and no other option\n", kProgram);
            std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
            return velkan::kTroubleStatus;
        }
        return velkan::write_settings_output(kProgram, line.operands.front());
    }
    if (catalogue) return write_catalogue(line, lines, files_from);
    velkan::NamedImages images(kProgram, line.operands, files_from, nul,
                               velkan::ListedStdin::AmongTheListAndTheImages);
    if (images.none()) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return velkan::kTroubleStatus;
    }
    if (!images.claim_operands()) return velkan::kTroubleStatus;
    stop_on_signals();

    // The output buffer, static: 256 KiB is much for the stack, and of zeroed
    // memory only the pages written are ever touched.
    static char buffer[velkan::JsonWriter::kBufferSize];
    bool all = true;
    int error = 0;  // of the first write to standard output that failed
    // Where the output starts, to cut a file of JSON Lines back to its last
    // whole document when a write fails.
    const velkan::LineOutput line_output(STDOUT_FILENO);
    if (csv || csv_descriptions) {
        // A table: the header, then a row per image, also for no image.
        velkan::OutputBuffer out;
        out.start(STDOUT_FILENO, buffer, sizeof buffer);
        velkan::CsvReport report(out, csv_descriptions);
        report.write_header();
        all = each_image(images, [&](std::string_view path, const velkan::LoadResult& loaded,
                                     const velkan::CduImage& image) {
            report.write(path, loaded.bytes_read(), image);
        });
        out.flush();
        error = out.error();
    } else {
        // One indented document for one image, JSON Lines for anything more.
        const bool compact = lines || line.operands.size() > 1 || files_from != nullptr;
        velkan::JsonWriter out(STDOUT_FILENO, buffer,
                               compact ? velkan::JsonWriter::Layout::Compact
                                       : velkan::JsonWriter::Layout::Indented);
        if (compact_form) {
            velkan::JsonCompactReport report(out);
            all = each_image(images, [&](std::string_view path, const velkan::LoadResult& loaded,
                                         const velkan::CduImage& image) {
                report.write(path, loaded.bytes_read(), image);
            });
        } else {
            velkan::JsonReport report(out);
            all = each_image(images, [&](std::string_view path, const velkan::LoadResult& loaded,
                                         const velkan::CduImage& image) {
                report.write({path, loaded.bytes_read(), velkan::load_messages(loaded).text}, image);
            });
        }
        out.flush();
        if (compact) {
            const bool written = line_output.finish(kProgram, out.buffer());
            return stopped() ? stop_signal : written && all ? 0 : velkan::kTroubleStatus;
        }
        error = out.error();
    }

    const bool written = velkan::finish_stdout(kProgram, error);
    return stopped() ? stop_signal : written && all ? 0 : velkan::kTroubleStatus;
}
