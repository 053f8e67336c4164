/*
 * Keeps the host's menus in one static state: named menus, and every item record, with each menu
 * holding pointers into the item list in display order. Plug-ins reach it through the "AcroView"
 * operations, while the host's own code defines menus, appends its items, lists them and runs an
 * item by name. RemoveAllMenus frees both lists, after which every menu and item handle given out
 * dangles.
 */
#include "HostMenus.h"

#include "HostCore.h"

#include <algorithm>
#include <memory>

// Empty: its address is the one menubar handle, and AcquireMenuByName accepts no other.
struct HostMenubarRecord {};

struct HostMenuItemRecord {
    host::MenuItemEntry entry;
    // True once the item is in a menu; such an item cannot be added again and ReleaseMenuItem
    // leaves it alone.
    bool inMenu = false;
};

struct HostMenuRecord {
    std::string name;
    std::vector<HostMenuItemRecord*> items;
};

namespace host {
namespace {

// `menus` and `items` own their records; a menu's `items` are pointers into `items`.
struct MenuState {
    HostMenubarRecord bar;
    std::vector<std::unique_ptr<HostMenuRecord>> menus;
    std::vector<std::unique_ptr<HostMenuItemRecord>> items;
};

MenuState& Menus() {
    static MenuState state;
    return state;
}

// Linear search by name; DefineMenu keeps names unique, so there is at most one match.
HostMenuRecord* FindMenu(const std::string& name) {
    for (auto& menu : Menus().menus) {
        if (menu->name == name) {
            return menu.get();
        }
    }
    return nullptr;
}

HostMenubar GetMenubar() {
    return &Menus().bar;
}

HostMenu AcquireMenuByName(HostMenubar bar, const char* name) {
    // A foreign menubar or a null name yields null instead of a raise, as does an unknown name.
    if (bar != &Menus().bar || name == nullptr) {
        return nullptr;
    }
    return FindMenu(name);
}

// Menus belong to the host; a plug-in's reference needs no bookkeeping.
void ReleaseMenu(HostMenu) {}

// Only title, name and extension id are kept; submenu, shortcut, flags and icon are ignored. The
// state owns the record until ReleaseMenuItem or RemoveAllMenus.
HostMenuItem NewMenuItem(const char* title, const char* name, HostMenu /*submenu*/,
                         HostBool16 /*longMenusOnly*/, char /*shortcut*/, std::int16_t /*flags*/,
                         void* /*icon*/, std::uint32_t extensionId) {
    if (title == nullptr || name == nullptr) {
        Raise(kErrorBadParameter);
    }
    auto item = std::make_unique<HostMenuItemRecord>();
    item->entry.title = title;
    item->entry.name = name;
    item->entry.extensionId = extensionId;
    Menus().items.push_back(std::move(item));
    return Menus().items.back().get();
}

void SetMenuItemExecute(HostMenuItem item, HostProc routine, void* clientData) {
    if (item == nullptr) {
        Raise(kErrorBadParameter);
    }
    // The generic routine is cast to the execute signature and called with `clientData` only.
    item->entry.execute = reinterpret_cast<HostMenuItemExecuteProc>(routine);
    item->entry.clientData = clientData;
}

void AddMenuItem(HostMenu menu, HostMenuItem item, std::int32_t position) {
    if (menu == nullptr || item == nullptr || item->inMenu) {
        Raise(kErrorBadParameter);
    }
    auto& items = menu->items;
    // A negative or too-large position appends: with three items, position 1 inserts before the
    // second and 5 appends.
    const bool append = position < 0 || static_cast<std::size_t>(position) >= items.size();
    items.insert(append ? items.end() : items.begin() + position, item);
    item->inMenu = true;
}

// An item that was never added to a menu goes away with its last reference.
void ReleaseMenuItem(HostMenuItem item) {
    if (item == nullptr || item->inMenu) {
        return;
    }
    // Erasing destroys the record, so the plug-in's handle is no longer usable afterwards.
    auto& items = Menus().items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [item](const auto& owned) { return owned.get() == item; }),
                items.end());
}

}  // namespace

void DefineMenu(const std::string& name) {
    // Defining an existing name again keeps the record and its items.
    if (FindMenu(name) == nullptr) {
        auto menu = std::make_unique<HostMenuRecord>();
        menu->name = name;
        Menus().menus.push_back(std::move(menu));
    }
}

void RemoveAllMenus() {
    // Menus go first; their item pointers point into `items`, cleared next.
    Menus().menus.clear();
    Menus().items.clear();
}

bool AppendMenuItem(const std::string& menuName, const MenuItemEntry& entry) {
    HostMenuRecord* menu = FindMenu(menuName);
    if (menu == nullptr) {
        return false;
    }
    auto item = std::make_unique<HostMenuItemRecord>();
    item->entry = entry;
    // Marked as in a menu, so a plug-in's ReleaseMenuItem never frees the host's items.
    item->inMenu = true;
    menu->items.push_back(item.get());
    Menus().items.push_back(std::move(item));
    return true;
}

bool MenuExists(const std::string& name) {
    return FindMenu(name) != nullptr;
}

std::vector<MenuItemEntry> MenuItems(const std::string& menuName) {
    std::vector<MenuItemEntry> entries;
    // Copies in display order; an unknown menu gives an empty list.
    if (const HostMenuRecord* menu = FindMenu(menuName)) {
        for (const HostMenuItemRecord* item : menu->items) {
            entries.push_back(item->entry);
        }
    }
    return entries;
}

bool ExecuteMenuItem(const std::string& itemName) {
    // The first match in menu order, then item order; an item of that name without a routine is
    // passed over, so a later one with the same name can run.
    for (const auto& menu : Menus().menus) {
        for (const HostMenuItemRecord* item : menu->items) {
            if (item->entry.name == itemName && item->entry.execute != nullptr) {
                // Copied: the routine may change the menus.
                const MenuItemEntry entry = item->entry;
                entry.execute(entry.clientData);
                return true;
            }
        }
    }
    return false;
}

void RegisterMenuOperations() {
    // Installs the menu entries in the same "AcroView" table as the face operations.
    auto& view = TableFor(hostabi::TableId::AcroView);
    view.Set<hostabi::HostGetMenubarOp>(&GetMenubar);
    view.Set<hostabi::HostAcquireMenuByNameOp>(&AcquireMenuByName);
    view.Set<hostabi::HostReleaseMenuOp>(&ReleaseMenu);
    view.Set<hostabi::HostNewMenuItemOp>(&NewMenuItem);
    view.Set<hostabi::HostSetMenuItemExecuteOp>(&SetMenuItemExecute);
    view.Set<hostabi::HostAddMenuItemOp>(&AddMenuItem);
    view.Set<hostabi::HostReleaseMenuItemOp>(&ReleaseMenuItem);
}

}  // namespace host
