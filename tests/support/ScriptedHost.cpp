/*
 * Serves a copy of our host's real core table whose GetFunctionTable entry is replaced by
 * ScriptedGetFunctionTable. That function records every request in Grants(), then returns the real
 * table only for a name and version pair that Grants() allows. Constructing a ScriptedCoreTable
 * resets the shared grants, so the last one made decides the answers.
 */
#include "ScriptedHost.h"

#include "HostCore.h"

namespace {

const HostFunctionTable* ScriptedGetFunctionTable(HostAtom name, std::uint32_t version) {
    const std::string text = host::AtomText(name);
    // The request is recorded before the grant check, so refused requests appear in requests too.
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

}  // namespace

ScriptedGrants& Grants() {
    static ScriptedGrants grants;
    return grants;
}

ScriptedCoreTable::ScriptedCoreTable() {
    const HostFunctionTable* real = host::HostCoreTable();
    entries_.assign(real->entries, real->entries + real->entryCount);
    entries_[hostabi::HostGetFunctionTableOp::selector] =
        reinterpret_cast<HostProc>(&ScriptedGetFunctionTable);
    // core_ points into entries_, so entries_ must not grow or be reassigned after this line.
    core_ = HostFunctionTable{static_cast<std::uint32_t>(entries_.size()), entries_.data()};
    Grants() = ScriptedGrants{};
    for (std::size_t i = 1; i < hostabi::kTableCount; ++i) {
        Grants()
            .grantedVersions[std::string(hostabi::TableName(static_cast<hostabi::TableId>(i)))] = {
            0x50000};
    }
    // Forms ends up with only 0x10001, replacing whatever the loop set for that name.
    Grants().grantedVersions["Forms"] = {0x10001};
}
