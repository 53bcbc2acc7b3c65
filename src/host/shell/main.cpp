// The corvin program. For now it answers --help; the host shell grows here.

#include "host/shell/version.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage_text[] =
    "usage: corvin [options] [folder]\n"
    "\n"
    "Runs the arcade games of the Corvin board from your own ROM sets.\n"
    "\n"
    "  folder                   a folder of unpacked ROM region files (maincpu.bin, ...)\n"
    "  --roms DIR               the folder that holds the ROM set zips\n"
    "  --scale N                picture scale, 1 to 6\n"
    "  --aspect A               picture shape: auto, 4:3, 16:10, 16:9, 21:9 or 32:9\n"
    "  --fullscreen, --window   start in full screen or in a window\n"
    "  --interp                 run the main CPU on the interpreter\n"
    "  --help                   show this text and the version\n";

}  // namespace

int main(int argc, char** argv)
{
    // The help options are looked for in all arguments before any is rejected, so "--other --help"
    // still prints the help and returns 0. Both loops start at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("corvin %s\n\n%s", corvin_version, usage_text);
            return 0;
        }
    }
    // Only a leading "--" is checked here: a folder name or a single-dash argument falls through
    // to the message below. The first match ends the program with status 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Reached when no argument ended the program earlier; status 1 sets this apart from the 2 of a
    // rejected option.
    std::fprintf(stderr, "corvin %s: the game host is not built yet; see README.md\n", corvin_version);
    return 1;
}
