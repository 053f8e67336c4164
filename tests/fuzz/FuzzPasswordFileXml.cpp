// An XML password file that anyone may have edited: read by `sealbatch verify`, and loaded by a
// run that appends its records to it. A file a run accepted and wrote back must read again, with
// the new record last.
#include "FuzzSupport.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ClearFuzzFolder();
    const std::string file = WriteFuzzFile("Passwords.xml", data, size);
    std::vector<StoredPasswordRecord> records;
    std::string error;
    if (!ReadPasswordRecords(file, records, error)) {
        FuzzRequire(!error.empty(), "a refused password file says why");
    }

    BatchSettings settings;
    settings.PasswordFile = file;
    settings.AppendPasswords = true;
    if (!OpenPasswordFile(settings, error)) {
        return 0;
    }
    const bool written = WritePasswordRecord(settings, "/secured/new.pdf", "Open-1", "Perms-2");
    bool kept = false;
    if (!ClosePasswordFileChecked(settings, error, &kept) || !written) {
        return 0;
    }
    records.clear();
    FuzzRequire(ReadPasswordRecords(file, records, error), "an appended XML file reads again");
    FuzzRequire(XmlRecordsWellFormed(records), "an appended XML file is XML 1.0");
    FuzzRequire(!records.empty() && records.back().path == "/secured/new.pdf" &&
                    records.back().openPassword == "Open-1" &&
                    records.back().permissionsPassword == "Perms-2",
                "the appended record is the file's last");
    return 0;
}
