// The input list of `secure --files-from`, written by find, a script or by hand. The first byte of
// an input chooses NUL-separated entries. Every path read is one entry of the list: no separator
// inside, none empty, none longer than a path can be.
#include "FuzzSupport.h"
#include "batch/InputList.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool nulSeparated = (data[0] & 1) != 0;
    const std::string file = WriteFuzzFile("inputs.txt", data + 1, size - 1);
    std::vector<std::string> inputs;
    std::string error;
    if (!ReadInputList(file, nulSeparated, inputs, error)) {
        FuzzRequire(!error.empty(), "a refused input list says why");
        return 0;
    }
    for (const auto& input : inputs) {
        FuzzRequire(!input.empty() && input.size() <= 4096, "an entry is a path of a sane length");
        FuzzRequire(input.find(nulSeparated ? '\0' : '\n') == std::string::npos,
                    "an entry holds no separator");
    }
    return 0;
}
