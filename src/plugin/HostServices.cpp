/*
 * Imports the host's function tables into one process-wide HostImports record and looks up entries
 * in it for the typed operation wrappers. ImportHostTables resets the record and stores the core
 * table. It then asks the core table for each named table, highest version first, and
 * ImportFormsTable adds one more table later. Each wrapper call goes through EntrySlot, and a
 * missing entry ends in RaiseMissingEntry, which raises through the core table or aborts when even
 * that entry is absent.
 */
#include "plugin/HostServices.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One row of the import plan: which table, the lowest version that will do, and whether a refusal
// ends setup.
struct TableRequirement {
    hostabi::TableId table;
    std::uint32_t lowestVersion;
    bool required;
};

// Import order, lowest acceptable version, and whether setup fails without the table.
constexpr TableRequirement kImportedTables[] = {
    {hostabi::TableId::AcroSupport, 0x50000, true},
    {hostabi::TableId::Cos, 0x50000, true},
    {hostabi::TableId::PDModel, 0x50000, true},
    {hostabi::TableId::PDFEditWrite, 0x50000, true},
    {hostabi::TableId::PDFEditRead, 0x50000, true},
    {hostabi::TableId::PDSysFont, 0x40000, true},
    {hostabi::TableId::PagePDEContent, 0x40000, true},
    {hostabi::TableId::AcroView, 0x50000, true},
    {hostabi::TableId::PDSWrite, 0x50000, true},
    {hostabi::TableId::PDSRead, 0x50000, true},
    {hostabi::TableId::Win, 0x50000, true},
    {hostabi::TableId::ASExtra, 0x50000, false},
    {hostabi::TableId::AcroViewSweetPea, 0x50000, false},
    {hostabi::TableId::PDMetadata, 0x50000, false},
};

// Forms is asked for at this one version only, outside kTableVersions.
constexpr std::uint32_t kFormsTableVersion = 0x10001;

// Both calls below go through the core table, so this works only once the core table is stored in
// the imports. A refusal gives the default ImportedHostTable, with a null table and version 0.
ImportedHostTable AskForTable(hostabi::TableId table, std::uint32_t version) {
    const std::string name(hostabi::TableName(table));
    const HostAtom atom = HostAtomFromString(name.c_str());
    const HostFunctionTable* granted = HostGetFunctionTable(atom, version);
    return granted != nullptr ? ImportedHostTable{granted, version} : ImportedHostTable{};
}

}  // namespace

// A function-local static: one record shared by every caller, built on first use.
HostImports& CurrentHostImports() {
    static HostImports imports;
    return imports;
}

bool ImportHostTables(const HostFunctionTable* core) {
    // Clears the tables of an earlier host, so none of them survive a failed import.
    ResetHostImports();
    auto& imports = CurrentHostImports();
    imports.core = core;
    // Stored before the loop because AskForTable reaches the host through this core table.
    imports.tables[static_cast<std::size_t>(hostabi::TableId::Core)] = {core,
                                                                        kHostHandshakeVersion};
    for (const auto& requirement : kImportedTables) {
        ImportedHostTable granted;
        // Example: PDSysFont, lowest 0x40000, is tried at 0x50000, 0x40005 and then 0x40000, and
        // the walk stops at 0x20003 without asking.
        for (auto version = kTableVersions.rbegin(); version != kTableVersions.rend(); ++version) {
            if (*version < requirement.lowestVersion) {
                break;
            }
            granted = AskForTable(requirement.table, *version);
            if (granted.table != nullptr) {
                break;
            }
        }
        // Stored even when refused, so an optional table that was not granted reads as null.
        imports.tables[static_cast<std::size_t>(requirement.table)] = granted;
        if (requirement.required && granted.table == nullptr) {
            return false;
        }
    }
    return true;
}

bool ImportFormsTable() {
    const ImportedHostTable granted = AskForTable(hostabi::TableId::Forms, kFormsTableVersion);
    CurrentHostImports().tables[static_cast<std::size_t>(hostabi::TableId::Forms)] = granted;
    return granted.table != nullptr;
}

void ResetHostImports() {
    CurrentHostImports() = HostImports{};
}

namespace hostservices_detail {

const HostProc* EntrySlot(hostabi::TableId table, std::uint16_t selector) {
    const ImportedHostTable& imported = CurrentHostImports().Table(table);
    // Null for a table never granted, a selector at or past the table's entryCount, or an entry
    // the host left null.
    if (imported.table == nullptr || selector >= imported.table->entryCount) {
        return nullptr;
    }
    const HostProc* slot = &imported.table->entries[selector];
    return *slot != nullptr ? slot : nullptr;
}

void RaiseMissingEntry() {
    // Checked first so that HostRaise below, which goes through EntrySlot itself, cannot come back
    // here.
    if (EntrySlot(hostabi::TableId::Core, hostabi::HostRaiseOp::selector) == nullptr) {
        std::fprintf(stderr, "sealbatch: a host operation was called before the host was bound\n");
        std::abort();
    }
    HostRaise(kHostErrorNotSupported);
    std::abort();  // the host's raise never returns
}

}  // namespace hostservices_detail
