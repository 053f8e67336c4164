#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class SettingsCommandTest : public ::testing::Test {
  protected:
    CommandResult Run(const std::vector<std::string>& arguments,
                      std::vector<std::string> environment = {}) {
        std::vector<std::string> argv{SealbatchCommand()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        environment.push_back("HOME=" + home.Path());
        return RunCommand(argv, environment);
    }
    ScopedHome home;
};

TEST_F(SettingsCommandTest, ShowPrintsEveryFieldWithItsDefault) {
    const CommandResult result = Run({"settings", "show"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const char* line : {"Password.Method", "Policy.Security.CanCreateTemplates",
                             "\"CA9SCC9N\"", "SaveLinearized"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    }
}

TEST_F(SettingsCommandTest, ValidateResetsEmptyLocationsAndPasses) {
    const CommandResult result = Run({"settings", "validate"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(home.DocumentsFolder() + "/Sealbatch/Passwords.csv"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(PathExists(home.DocumentsFolder() + "/Sealbatch"));
}

TEST_F(SettingsCommandTest, HelpAndVersion) {
    EXPECT_EQ(Run({"--version"}).exitCode, 0);
    const CommandResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("settings"), std::string::npos);
    EXPECT_EQ(Run({"no-such-command"}).exitCode, 2);
}

}  // namespace
