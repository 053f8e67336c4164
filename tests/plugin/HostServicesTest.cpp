#include "plugin/HostServices.h"

#include "HostCore.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// A host whose tables are granted only at chosen versions; it records every request.
struct ScriptedGrants {
    std::map<std::string, std::set<std::uint32_t>> grantedVersions;
    std::vector<std::pair<std::string, std::uint32_t>> requests;
};

ScriptedGrants& Grants() {
    static ScriptedGrants grants;
    return grants;
}

const HostFunctionTable* ScriptedGetFunctionTable(HostAtom name, std::uint32_t version) {
    const std::string text = host::AtomText(name);
    Grants().requests.emplace_back(text, version);
    const auto it = Grants().grantedVersions.find(text);
    if (it == Grants().grantedVersions.end() || it->second.count(version) == 0) {
        return nullptr;
    }
    // Hand out our host's real table under the requested name.
    for (std::size_t i = 1; i < hostabi::kTableCount; ++i) {
        const auto id = static_cast<hostabi::TableId>(i);
        if (hostabi::TableName(id) == text) {
            return host::TableFor(id).Table();
        }
    }
    return nullptr;
}

class HostServicesTest : public ::testing::Test {
  protected:
    HostServicesTest() {
        const HostFunctionTable* real = host::HostCoreTable();
        entries_.assign(real->entries, real->entries + real->entryCount);
        entries_[hostabi::HostGetFunctionTableOp::selector] =
            reinterpret_cast<HostProc>(&ScriptedGetFunctionTable);
        core_ = HostFunctionTable{static_cast<std::uint32_t>(entries_.size()), entries_.data()};
        Grants() = ScriptedGrants{};
        for (std::size_t i = 1; i < hostabi::kTableCount; ++i) {
            Grants().grantedVersions[std::string(
                hostabi::TableName(static_cast<hostabi::TableId>(i)))] = {0x50000};
        }
        Grants().grantedVersions["Forms"] = {0x10001};
    }
    ~HostServicesTest() override { ImportHostTables(host::HostCoreTable()); }

    std::vector<std::uint32_t> RequestsFor(const std::string& table) const {
        std::vector<std::uint32_t> versions;
        for (const auto& [name, version] : Grants().requests) {
            if (name == table) {
                versions.push_back(version);
            }
        }
        return versions;
    }

    std::vector<HostProc> entries_;
    HostFunctionTable core_{};
};

TEST_F(HostServicesTest, ImportsEveryTableAtTheHighestGrantedVersion) {
    ASSERT_TRUE(ImportHostTables(&core_));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::AcroSupport).version, 0x50000u);
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::PDMetadata).version, 0x50000u);
    // Tables whose lowest version is 0x50000 are asked for once.
    EXPECT_EQ(RequestsFor("AcroView"), std::vector<std::uint32_t>{0x50000});
    EXPECT_TRUE(ImportFormsTable());
    EXPECT_EQ(RequestsFor("Forms"), std::vector<std::uint32_t>{0x10001});
}

TEST_F(HostServicesTest, KeepsATableGrantedOnlyAtALowerAcceptableVersion) {
    Grants().grantedVersions["PDSysFont"] = {0x40005};
    Grants().grantedVersions["PagePDEContent"] = {0x40000};
    ASSERT_TRUE(ImportHostTables(&core_));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::PDSysFont).version, 0x40005u);
    EXPECT_EQ(RequestsFor("PDSysFont"), (std::vector<std::uint32_t>{0x50000, 0x40005}));
    EXPECT_EQ(RequestsFor("PagePDEContent"),
              (std::vector<std::uint32_t>{0x50000, 0x40005, 0x40000}));
}

TEST_F(HostServicesTest, RefusesAHostWithoutARequiredTableAndAsksNoFurther) {
    Grants().grantedVersions.erase("AcroView");
    EXPECT_FALSE(ImportHostTables(&core_));
    ASSERT_FALSE(Grants().requests.empty());
    EXPECT_EQ(Grants().requests.back(), std::make_pair(std::string("AcroView"), 0x50000u));
    EXPECT_TRUE(RequestsFor("PDSWrite").empty());
    EXPECT_TRUE(RequestsFor("ASExtra").empty());
}

TEST_F(HostServicesTest, AnOperationOfAMissingOptionalTableRaisesNotSupported) {
    Grants().grantedVersions.erase("ASExtra");
    ASSERT_TRUE(ImportHostTables(&core_));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::ASExtra).version, 0u);
    EXPECT_FALSE(RunGuarded([] { NewHostText("title"); }));
    EXPECT_EQ(HostGetExceptionCode(), kHostErrorNotSupported);
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

TEST_F(HostServicesTest, ForgetsFormsWhenTheHostDoesNotGrantIt) {
    Grants().grantedVersions.erase("Forms");
    ASSERT_TRUE(ImportHostTables(&core_));
    EXPECT_FALSE(ImportFormsTable());
}

}  // namespace
