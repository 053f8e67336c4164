// `secure --passwords-from FILE`: a data source of passwords written by a spreadsheet or by hand.
// Whatever it holds, a password handed to a document is UTF-8 without control characters, which a
// record holds exactly.
#include "FuzzSupport.h"
#include "passwords/PasswordSource.h"
#include "settings/RunOptions.h"

#include <vector>

namespace {

const std::vector<std::string> kInputs = {"/in/a.pdf", "/in/b.pdf", "/in/sub/a.pdf",
                                          "/in/Gr\xC3\xBC\xC3\x9F"
                                          "e.pdf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = WriteFuzzFile("source.csv", data, size);
    for (const bool wantPermissions : {false, true}) {
        StandardSecuritySettings security;
        PasswordSource source;
        std::string error;
        if (!source.Load(file, security, true, wantPermissions, error)) {
            FuzzRequire(!error.empty(), "a refused data source says why");
            continue;
        }
        const std::vector<SuppliedPasswords> supplied = source.Match(kInputs);
        FuzzRequire(supplied.size() == kInputs.size(), "every input gets an answer");
        for (const auto& entry : supplied) {
            if (!entry.found) {
                FuzzRequire(!entry.error.empty(), "a document without passwords says why");
                continue;
            }
            for (const std::string* password : {&entry.openPassword, &entry.permissionsPassword}) {
                FuzzRequire(IsUtf8(*password), "a supplied password is UTF-8");
                for (const char c : *password) {
                    FuzzRequire(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                                "a supplied password holds no control character");
                }
            }
        }
        source.Notes(kInputs);
    }
    return 0;
}
