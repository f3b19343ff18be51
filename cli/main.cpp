// velkan: prints a plain-text report of every setting in a CDU image.

#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "cli/load_image.h"
#include "writers/text_report.h"
#include "model/version.h"

namespace {

using velkan::kBanner;
using velkan::kOpenError;
// The banner is fixed text; the build's version must be the one it names.
static_assert(kBanner.substr(0, 8) == "Velkan v" && kBanner.substr(8, velkan::kVersion.size()) ==
              velkan::kVersion && kBanner[8 + velkan::kVersion.size()] == ' ');
// The usage line; its length is also the exit status of a run without an
// image, so any rewording keeps it at 23 characters.
constexpr std::string_view kUsage = "Use: velkan IMAGE_FILE\n";
static_assert(kUsage.size() == 23);

// Exit statuses besides 0: the usage and open-failure statuses are the
// lengths of their messages, and any lost output is reported as -1.
constexpr int kUsageStatus = static_cast<int>(kUsage.size());
constexpr int kOpenErrorStatus = static_cast<int>(kOpenError.size());
constexpr int kOutputFailed = -1;

int finish(velkan::TextReport& out, int status) {
    const bool written = out.flush();
    const bool closed = std::fclose(stdout) == 0;
    return written && closed ? status : kOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
    velkan::TextReport out(STDOUT_FILENO);
    out.text(kBanner);
    if (argc < 2) {
        out.text(kUsage);
        return finish(out, kUsageStatus);
    }

    const char* path = argv[1];
    out.text(velkan::kFileLine);
    out.text(path);
    out.text("\n");

    velkan::CduImage image;
    const velkan::LoadResult loaded = velkan::load_image(path, image);
    if (!loaded.opened) {
        out.text(kOpenError);
        return finish(out, kOpenErrorStatus);
    }
    velkan::write_loaded_image(loaded, image, out);
    return finish(out, 0);
}
