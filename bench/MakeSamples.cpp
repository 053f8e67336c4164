// sealbatch-samples: writes sample PDF documents for the demo and corpora for the benchmarks.
#include "PdfFixtures.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

// A small input folder that shows what a batch meets in practice.
void WriteDemoSamples(const std::string& folder) {
    // Nested paths such as 2025/report.pdf and 2026/report.pdf give two documents with the same
    // file name in different folders.
    WriteSimplePdf(folder + "/Annual summary.pdf", 4, "Annual summary");
    WriteSimplePdf(folder + "/2025/report.pdf", 2, "Report 2025");
    WriteSimplePdf(folder + "/2026/report.pdf", 2, "Report 2026");
    WriteFormFieldPdf(folder + "/forms/application.pdf");
    WriteDamagedXrefPdf(folder + "/damaged.pdf", 2);
    WriteUserPasswordPdf(folder + "/already protected.pdf");
}

void WriteCorpus(const std::string& folder, int small, int large, int largeMegabytes) {
    for (int i = 0; i < small; ++i) {
        // Small documents get 1 + i % 3 pages, cycling 1, 2, 3, 1, and so on.
        WriteSimplePdf(folder + "/small/doc" + std::to_string(i) + ".pdf", 1 + i % 3,
                       "Document " + std::to_string(i));
    }
    for (int i = 0; i < large; ++i) {
        // The megabyte count is widened to size_t before multiplying, so 20 becomes 20 × 1024 ×
        // 1024 = 20971520 bytes without int overflow.
        WriteLargePdf(folder + "/large/big" + std::to_string(i) + ".pdf",
                      static_cast<std::size_t>(largeMegabytes) * 1024u * 1024u, 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes sample PDF documents."};
    // Exactly one subcommand must be given, so the branch below is either demo or corpus.
    app.require_subcommand(1);
    std::string folder;
    CLI::App* demo = app.add_subcommand("demo",
                                        "Demo input: several pages, same names in two "
                                        "folders, a form, a damaged and a protected file");
    demo->add_option("FOLDER", folder, "Folder to fill")->required();
    // The defaults are shown in the help text through capture_default_str.
    int small = 300;
    int large = 4;
    int largeMegabytes = 20;
    CLI::App* corpus = app.add_subcommand("corpus", "Benchmark corpus: FOLDER/small, FOLDER/large");
    corpus->add_option("FOLDER", folder, "Folder to fill")->required();
    corpus->add_option("--small", small, "Number of small documents")->capture_default_str();
    corpus->add_option("--large", large, "Number of large documents")->capture_default_str();
    corpus->add_option("--large-mb", largeMegabytes, "Size of each large document in MB")
        ->capture_default_str();
    // On a parse error or --help, the macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);
    try {
        if (demo->parsed()) {
            WriteDemoSamples(folder);
        } else {
            WriteCorpus(folder, small, large, largeMegabytes);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sealbatch-samples: %s\n", error.what());
        return 1;
    }
    return 0;
}
