// A host for table-import tests: our host's real tables, handed out only under the names and
// versions a test grants; every request is recorded.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ScriptedGrants {
    std::map<std::string, std::set<std::uint32_t>> grantedVersions;
    std::vector<std::pair<std::string, std::uint32_t>> requests;
};

// The grants of the ScriptedCoreTable made last.
ScriptedGrants& Grants();

// Our host's core table whose GetFunctionTable entry answers from Grants(). Making one resets
// the grants to every table at version 0x50000 and "Forms" at 0x10001.
class ScriptedCoreTable {
  public:
    ScriptedCoreTable();
    const HostFunctionTable* Table() const { return &core_; }

  private:
    std::vector<HostProc> entries_;
    HostFunctionTable core_{};
};
