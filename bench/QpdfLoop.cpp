// sealbatch-qpdf-loop IN OUT: secures every PDF document under IN into OUT (flat) with plain
// libqpdf in one process, the yardstick for `sealbatch secure` in bench/secure-corpus.sh.
#include "PlainQpdf.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sealbatch-qpdf-loop IN OUT\n");
        return 2;
    }
    fs::create_directories(argv[2]);
    int failed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf") {
            continue;
        }
        try {
            SecureWithPlainQpdf(entry.path().string(),
                                (fs::path(argv[2]) / entry.path().filename()).string(), "Open7pass",
                                "Perm9pass");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", entry.path().c_str(), error.what());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
