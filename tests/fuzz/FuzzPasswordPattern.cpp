// The custom password pattern (`--pattern`, Password.Pattern), typed by the user. A pattern the
// checks accept makes passwords of a length between the bounds, from the classes it names.
#include "FuzzSupport.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/RandomSource.h"
#include "settings/RunOptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseSeededSequence(7);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    PasswordGeneratorSettings generator;
    generator.Method = kMethodCustomPattern;
    generator.MinLength = data[0] % 40;
    generator.MaxLength = generator.MinLength + data[1] % 40;
    generator.Pattern.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    if (!GeneratorProblem(generator).empty()) {
        return 0;
    }
    std::string password;
    if (!GeneratePassword(generator, password)) {
        return 0;
    }
    FuzzRequire(password.size() >= static_cast<std::size_t>(generator.MinLength) &&
                    password.size() <= static_cast<std::size_t>(generator.MaxLength),
                "a password's length lies between the bounds");
    return 0;
}
