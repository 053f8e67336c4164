// The journal of a run that died, as the next run finds it: any bytes, damaged or hostile. The
// first byte of an input chooses the password file's kind and whether the run appends. Whatever
// the journal holds, recovery must not crash, and a password file it wrote must read again.
#include "FuzzSupport.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    ClearFuzzFolder();
    const bool xml = (data[0] & 1) != 0;
    const bool append = (data[0] & 2) != 0;
    const std::string file = FuzzFolder() + (xml ? "/Passwords.xml" : "/Passwords.csv");
    WriteFuzzFile(xml ? "Passwords.xml.journal" : "Passwords.csv.journal", data + 1, size - 1);

    BatchSettings settings;
    settings.PasswordFile = file;
    settings.AppendPasswords = append;
    std::string error;
    if (!OpenPasswordFile(settings, error)) {
        FuzzRequire(!error.empty(), "a refused journal says why");
        return 0;
    }
    ClosePasswordFile(settings);
    std::vector<StoredPasswordRecord> records;
    if (xml && ::access(file.c_str(), F_OK) == 0) {
        FuzzRequire(ReadPasswordRecords(file, records, error),
                    "an XML file written by recovery reads again");
        FuzzRequire(XmlRecordsWellFormed(records), "an XML file written by recovery is XML 1.0");
    }
    return 0;
}
