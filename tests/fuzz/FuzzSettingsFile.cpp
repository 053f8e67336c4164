// The settings file, which the user may edit or copy from another machine. Whatever it holds, the
// settings load or are refused as a whole, and loaded settings save and load again unchanged.
#include "FuzzSupport.h"
#include "HostCore.h"
#include "plugin/HostServices.h"
#include "settings/BatchSettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzRequire(ImportHostTables(host::HostCoreTable()), "the host binds");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = WriteFuzzFile("Sealbatch.cfs", data, size);
    BatchSettings settings;
    if (!settings.Load(file)) {
        return 0;
    }
    // What a run would do with them: the checks, without creating any folder.
    FirstValidationFailure(settings, [](const std::string&) { return true; });
    const std::string saved = FuzzFolder() + "/saved.cfs";
    const std::string savedAgain = FuzzFolder() + "/saved-again.cfs";
    FuzzRequire(settings.Save(saved), "loaded settings save");
    BatchSettings reloaded;
    FuzzRequire(reloaded.Load(saved), "saved settings load");
    FuzzRequire(reloaded.Save(savedAgain), "reloaded settings save");
    FuzzRequire(ReadFuzzFile(saved) == ReadFuzzFile(savedAgain), "saved settings load unchanged");
    return 0;
}
