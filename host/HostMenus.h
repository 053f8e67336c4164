// The host's menus as plug-ins see them: named menus, each holding its items in order. Plug-ins
// fill them through the menu operations of the "AcroView" table; the window shows them and runs
// an item's routine when the user chooses it.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct MenuItemEntry {
    std::string title;  // as given, with its & mnemonic
    std::string name;   // unique name, such as "QRVN:Sealbatch"
    HostMenuItemExecuteProc execute = nullptr;
    void* clientData = nullptr;
    std::uint32_t extensionId = 0;
};

// Makes a menu that HostAcquireMenuByName finds under `name`; defining it again keeps its items.
void DefineMenu(const std::string& name);
// Forgets every menu and item (a host starting over; tests).
void RemoveAllMenus();
bool MenuExists(const std::string& name);
// Appends an item of the host's own to the menu `menuName`; false when there is no such menu.
bool AppendMenuItem(const std::string& menuName, const MenuItemEntry& entry);
std::vector<MenuItemEntry> MenuItems(const std::string& menuName);

// Runs the routine of the item named `itemName`; false when there is none or it has no routine.
bool ExecuteMenuItem(const std::string& itemName);

// Registered by RegisterMenuOperations().
void RegisterMenuOperations();

}  // namespace host
