// `sealbatch verify` reading a CSV password file that anyone may have edited.
#include "FuzzSupport.h"
#include "passwords/PasswordRecords.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = WriteFuzzFile("Passwords.csv", data, size);
    std::vector<StoredPasswordRecord> records;
    std::string error;
    if (!ReadPasswordRecords(file, records, error)) {
        FuzzRequire(!error.empty(), "a refused password file says why");
    }
    return 0;
}
