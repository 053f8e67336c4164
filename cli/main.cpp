// sealbatch: secures batches of PDF documents from the command line.
#include "CliContext.h"

#include <CLI/CLI.hpp>

#ifndef SEALBATCH_VERSION
#define SEALBATCH_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    CLI::App app{
        "Sealbatch secures whole batches of PDF documents: fresh passwords for every document, "
        "a secured copy in the output folder, and a record of the passwords in a CSV or XML "
        "file."};
    app.set_version_flag("--version", "sealbatch " SEALBATCH_VERSION);
    app.require_subcommand(1);

    CliContext context;
    AddSettingsCommand(app, context);
    AddSecureCommand(app, context);
    AddGenerateCommand(app, context);
    AddVerifyCommand(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kExitSuccess : kExitUsage;
    }
    if (!context.BindHost()) {
        return kExitUsage;
    }
    return context.run ? context.run() : kExitUsage;
}
