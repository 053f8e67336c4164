/*
 * Checks how ImportHostTables asks a scripted host core for each table and records the version it
 * is given. Grants() holds the versions the scripted host will give for each table and logs every
 * request in order; RequestsFor filters that log by table name. The tests show a descending search
 * of versions per table, a stop at the first required table the host refuses, an optional table
 * kept at version 0 whose operations raise not-supported, and a separate import step for Forms.
 */
#include "plugin/HostServices.h"

#include "HostCore.h"
#include "ScriptedHost.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

class HostServicesTest : public ::testing::Test {
  protected:
    // Imports the tables from the real host core again after each test, so later tests do not keep
    // calling into the scripted table.
    ~HostServicesTest() override { ImportHostTables(host::HostCoreTable()); }

    // Collects, in request order, each version asked for the named table. For example, a table
    // granted only at 0x40005 yields {0x50000, 0x40005}.
    std::vector<std::uint32_t> RequestsFor(const std::string& table) const {
        std::vector<std::uint32_t> versions;
        for (const auto& [name, version] : Grants().requests) {
            if (name == table) {
                versions.push_back(version);
            }
        }
        return versions;
    }

    ScriptedCoreTable scripted_;
};

TEST_F(HostServicesTest, ImportsEveryTableAtTheHighestGrantedVersion) {
    ASSERT_TRUE(ImportHostTables(scripted_.Table()));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::AcroSupport).version, 0x50000u);
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::PDMetadata).version, 0x50000u);
    // Tables whose lowest version is 0x50000 are asked for once.
    EXPECT_EQ(RequestsFor("AcroView"), std::vector<std::uint32_t>{0x50000});
    // Forms is imported apart from the other tables and at its own version.
    EXPECT_TRUE(ImportFormsTable());
    EXPECT_EQ(RequestsFor("Forms"), std::vector<std::uint32_t>{0x10001});
}

TEST_F(HostServicesTest, KeepsATableGrantedOnlyAtALowerAcceptableVersion) {
    // Granting only lower versions makes the importer step down through its list of acceptable
    // versions.
    Grants().grantedVersions["PDSysFont"] = {0x40005};
    Grants().grantedVersions["PagePDEContent"] = {0x40000};
    ASSERT_TRUE(ImportHostTables(scripted_.Table()));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::PDSysFont).version, 0x40005u);
    EXPECT_EQ(RequestsFor("PDSysFont"), (std::vector<std::uint32_t>{0x50000, 0x40005}));
    // PagePDEContent is refused at 0x50000 and at 0x40005 before 0x40000 is granted, which shows
    // the order in which versions are tried.
    EXPECT_EQ(RequestsFor("PagePDEContent"),
              (std::vector<std::uint32_t>{0x50000, 0x40005, 0x40000}));
}

TEST_F(HostServicesTest, RefusesAHostWithoutARequiredTableAndAsksNoFurther) {
    Grants().grantedVersions.erase("AcroView");
    // AcroView is required, so the whole import fails.
    EXPECT_FALSE(ImportHostTables(scripted_.Table()));
    ASSERT_FALSE(Grants().requests.empty());
    // The last request is the refused AcroView one, and tables that come after it in the import
    // order are never asked for.
    EXPECT_EQ(Grants().requests.back(), std::make_pair(std::string("AcroView"), 0x50000u));
    EXPECT_TRUE(RequestsFor("PDSWrite").empty());
    EXPECT_TRUE(RequestsFor("ASExtra").empty());
}

TEST_F(HostServicesTest, AnOperationOfAMissingOptionalTableRaisesNotSupported) {
    Grants().grantedVersions.erase("ASExtra");
    ASSERT_TRUE(ImportHostTables(scripted_.Table()));
    // A missing optional table is recorded with version 0 instead of failing the import.
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::ASExtra).version, 0u);
    // NewHostText relies on ASExtra, so calling it raises inside the guarded region.
    EXPECT_FALSE(RunGuarded([] { NewHostText("title"); }));
    EXPECT_EQ(HostGetExceptionCode(), kHostErrorNotSupported);
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

TEST_F(HostServicesTest, ForgetsFormsWhenTheHostDoesNotGrantIt) {
    Grants().grantedVersions.erase("Forms");
    ASSERT_TRUE(ImportHostTables(scripted_.Table()));
    // Without a grant, ImportFormsTable reports false even though the main import succeeded.
    EXPECT_FALSE(ImportFormsTable());
}

}  // namespace
