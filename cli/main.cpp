// sealbatch: secures batches of PDF documents from the command line.
#include "Sealbatch.h"
#include "platform/Translation.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        UseTranslations();
        // argv[0], the program's own name, is dropped, so RunSealbatch sees only the user's
        // arguments.
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const char* term = std::getenv("TERM");
        // True only when standard error is a terminal and TERM is unset or anything but "dumb".
        const bool terminal =
            ::isatty(STDERR_FILENO) != 0 && (term == nullptr || std::strcmp(term, "dumb") != 0);
        const int status = RunSealbatch(arguments, std::cout, std::cerr, terminal);
        std::cout.flush();
        // If flushing standard output fails, as on a full disk or closed pipe, the status becomes
        // 1.
        return std::cout ? status : 1;
    } catch (const std::exception& error) {
        std::cerr << "sealbatch: " << Tr("unexpected error") << ": " << error.what() << '\n';
    } catch (...) {
        std::cerr << "sealbatch: " << Tr("unexpected error") << '\n';
    }
    return 1;
}
