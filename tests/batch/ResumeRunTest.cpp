// Which inputs a resumed run skips: only those whose listed state still holds in every part (the
// input unchanged, its copy a regular file where the list says, a record of that copy in the
// password file).
#include "batch/ResumeRun.h"

#include "passwords/PasswordFile.h"
#include "passwords/ResumeList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using batch_detail::FindSecuredEarlier;

// Sets only the modification time and leaves the access time alone through UTIME_OMIT. The
// nanoseconds are split into whole seconds and the rest, so 1500000000 gives {1, 500000000}.
void SetModified(const std::string& path, std::int64_t modifiedNs) {
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modifiedNs / 1000000000), static_cast<long>(modifiedNs % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FindSecuredEarlier, SkipsOnlyInputsWhoseListedStateStillHolds) {
    BoundHost host;
    TempDir dir;
    struct Case {
        const char* name;
        // Changes the input, its copy or its list entry after the earlier run; an entry left
        // without a copy is not listed.
        std::function<void(const std::string& input, ResumeEntry& listed)> change;
        bool skipped;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&, ResumeEntry&) {}, true},
        {"a different size, the same time",
         [](const std::string& input, ResumeEntry& listed) {
             // Appending makes the input longer, and setting its time back to the listed one
             // leaves the size as the only change.
             std::FILE* file = std::fopen(input.c_str(), "ab");
             std::fputs("more", file);
             std::fclose(file);
             SetModified(input, listed.input.modifiedNs);
         },
         false},
        {"the same size, a different time",
         [](const std::string& input, ResumeEntry& listed) {
             SetModified(input, listed.input.modifiedNs + 1000);
         },
         false},
        {"the copy is gone",
         [](const std::string&, ResumeEntry& listed) { ::unlink(listed.copy.c_str()); }, false},
        {"the copy is a symbolic link",
         [](const std::string&, ResumeEntry& listed) {
             // The copy's bytes survive at the link's target, so only the kind of file at the
             // listed path differs.
             const std::string target = listed.copy + ".target";
             std::filesystem::rename(listed.copy, target);
             std::filesystem::create_symlink(target, listed.copy);
         },
         false},
        {"the password file has no record of the copy",
         [&dir](const std::string&, ResumeEntry& listed) {
             // The entry now points at a fresh file that no WritePasswordRecord call wrote about.
             listed.copy = dir.WriteFile("out/unrecorded.pdf", "copy");
         },
         false},
        {"not on the list", [](const std::string&, ResumeEntry& listed) { listed.copy.clear(); },
         false},
    };

    BatchSettings settings;
    settings.PasswordFile = dir / "P.csv";
    std::string error;
    ASSERT_TRUE(OpenPasswordFile(settings, error)) << error;
    PathList inputs;
    std::vector<ResumeEntry> listed;
    // Each input gets its own copy and password record, in input order, so the record for input i
    // is reported below as line i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = std::to_string(i) + ".pdf";
        inputs.push_back(dir.WriteFile("in/" + name, "input " + std::to_string(i)));
        const std::string copy = dir.WriteFile("out/" + name, "copy");
        ASSERT_TRUE(WritePasswordRecord(settings, copy, "Open1", "Perm1"));
        // The input's state is taken here, before any change below, so it is what an earlier run
        // would have listed.
        listed.push_back({RecordedInputOf(inputs.back()), copy});
    }
    ClosePasswordFile(settings);
    // The changes come after every record is written and the password file is closed, so only the
    // inputs, the copies and the entries move.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].change(inputs[i], listed[i]);
    }
    // A cleared copy marks an input that is left off the list.
    std::erase_if(listed, [](const ResumeEntry& entry) { return entry.copy.empty(); });
    ASSERT_TRUE(ChangeResumeList(settings.PasswordFile, listed, {}, error)) << error;

    std::string problem;
    // One result per input, in the order of inputs; an empty one means the input is not skipped.
    const auto found = FindSecuredEarlier(settings.PasswordFile, inputs, problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(found.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(found[i].has_value(), cases[i].skipped);
        if (found[i]) {
            EXPECT_EQ(found[i]->copy, dir / ("out/" + std::to_string(i) + ".pdf"));
            EXPECT_EQ(found[i]->record, "line " + std::to_string(i + 1));
        }
    }
}

}  // namespace
