// Cabinets: ordered key trees of integer, bool, text and cabinet values, serialised as JSON (one
// object per cabinet, keys in the order they were first put, values as JSON types).
//
// Ownership: a cabinet owns its texts and sub-cabinets. HostCabinetPutText and
// HostCabinetPutCabinet take the value over, also when they raise (the value is then destroyed);
// HostCabinetGetText and HostCabinetGetCabinet hand out values that stay the cabinet's.
// Asking for a key whose value is of another kind raises kErrorDamagedCabinet, as does reading
// data that is no JSON object of those four kinds.
#include "HostCore.h"
#include "HostFiles.h"
#include "HostTexts.h"
#include "platform/Translation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct HostCabinetRecord {
    using Value = std::variant<std::int32_t, bool, std::unique_ptr<HostTextRecord>,
                               std::unique_ptr<HostCabinetRecord>>;
    std::vector<std::pair<std::string, Value>> entries;
};

namespace host {
namespace {

using Json = nlohmann::ordered_json;
using CabinetValue = HostCabinetRecord::Value;

// Deeper trees are refused when read, so that neither parsing nor freeing can exhaust the stack.
constexpr int kMaximumCabinetDepth = 64;

HostCabinetRecord& CheckedCabinet(HostCabinet cabinet) {
    if (cabinet == nullptr) {
        Raise(kErrorBadParameter);
    }
    return *cabinet;
}

const char* CheckedKey(const char* key) {
    if (key == nullptr) {
        Raise(kErrorBadParameter);
    }
    return key;
}

CabinetValue* FindValue(HostCabinet cabinet, const char* key) {
    HostCabinetRecord& record = CheckedCabinet(cabinet);
    const std::string_view wanted = CheckedKey(key);
    for (auto& [entryKey, value] : record.entries) {
        if (entryKey == wanted) {
            return &value;
        }
    }
    return nullptr;
}

// Replaces the value of `key` in place, or appends the key.
void PutValue(HostCabinetRecord& cabinet, const char* key, CabinetValue value) {
    for (auto& [entryKey, existing] : cabinet.entries) {
        if (entryKey == key) {
            existing = std::move(value);
            return;
        }
    }
    cabinet.entries.emplace_back(key, std::move(value));
}

template <class Kind>
Kind* ValueOfKind(HostCabinet cabinet, const char* key) {
    CabinetValue* value = FindValue(cabinet, key);
    if (value == nullptr) {
        return nullptr;
    }
    Kind* typed = std::get_if<Kind>(value);
    if (typed == nullptr) {
        Raise(kErrorDamagedCabinet);
    }
    return typed;
}

// Whether `value` already is the value of `key`, which then owns it; false for a missing
// cabinet, key or value, which the caller refuses.
template <class Record>
bool IsValueOfKey(HostCabinet cabinet, const char* key, const Record* value) {
    if (cabinet == nullptr || key == nullptr || value == nullptr) {
        return false;
    }
    CabinetValue* existing = FindValue(cabinet, key);
    const auto* held =
        existing != nullptr ? std::get_if<std::unique_ptr<Record>>(existing) : nullptr;
    return held != nullptr && held->get() == value;
}

bool Contains(const HostCabinetRecord& tree, const HostCabinetRecord* wanted) {
    if (&tree == wanted) {
        return true;
    }
    for (const auto& entry : tree.entries) {
        if (const auto* sub = std::get_if<std::unique_ptr<HostCabinetRecord>>(&entry.second)) {
            if (Contains(**sub, wanted)) {
                return true;
            }
        }
    }
    return false;
}

// ---- JSON ----

Json ToJson(const HostCabinetRecord& cabinet) {
    Json object = Json::object();
    for (const auto& [key, value] : cabinet.entries) {
        if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            object[key] = *integer;
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            object[key] = *flag;
        } else if (const auto* text = std::get_if<std::unique_ptr<HostTextRecord>>(&value)) {
            object[key] = (*text)->bytes;
        } else {
            object[key] = ToJson(*std::get<std::unique_ptr<HostCabinetRecord>>(value));
        }
    }
    return object;
}

// True when objects and arrays nest deeper than `limit` anywhere in `bytes`.
bool NestsDeeperThan(const std::string& bytes, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

std::unique_ptr<HostCabinetRecord> FromJson(const Json& object) {
    auto cabinet = std::make_unique<HostCabinetRecord>();
    for (const auto& [key, value] : object.items()) {
        if (value.is_boolean()) {
            cabinet->entries.emplace_back(key, value.get<bool>());
        } else if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                Raise(kErrorDamagedCabinet);
            }
            cabinet->entries.emplace_back(key, static_cast<std::int32_t>(number));
        } else if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < std::numeric_limits<std::int32_t>::min() ||
                number > std::numeric_limits<std::int32_t>::max()) {
                Raise(kErrorDamagedCabinet);
            }
            cabinet->entries.emplace_back(key, static_cast<std::int32_t>(number));
        } else if (value.is_string()) {
            cabinet->entries.emplace_back(
                key, std::make_unique<HostTextRecord>(HostTextRecord{value.get<std::string>()}));
        } else if (value.is_object()) {
            cabinet->entries.emplace_back(key, FromJson(value));
        } else {
            Raise(kErrorDamagedCabinet);  // null, arrays and fractions are no cabinet values
        }
    }
    return cabinet;
}

// ---- table entries ----

HostCabinet NewCabinet() {
    return new HostCabinetRecord;
}

void DestroyCabinet(HostCabinet cabinet) {
    delete cabinet;
}

bool CabinetGetBool(HostCabinet cabinet, const char* key, bool defaultValue) {
    const bool* value = ValueOfKind<bool>(cabinet, key);
    return value != nullptr ? *value : defaultValue;
}

void CabinetPutBool(HostCabinet cabinet, const char* key, bool value) {
    PutValue(CheckedCabinet(cabinet), CheckedKey(key), value);
}

std::int32_t CabinetGetInt(HostCabinet cabinet, const char* key, std::int32_t defaultValue) {
    const std::int32_t* value = ValueOfKind<std::int32_t>(cabinet, key);
    return value != nullptr ? *value : defaultValue;
}

void CabinetPutInt(HostCabinet cabinet, const char* key, std::int32_t value) {
    PutValue(CheckedCabinet(cabinet), CheckedKey(key), value);
}

void CabinetPutCabinet(HostCabinet cabinet, const char* key, HostCabinet value) {
    if (value != nullptr && cabinet != nullptr && Contains(*value, cabinet)) {
        Raise(kErrorBadParameter);  // a cycle: the caller still holds the tree
    }
    if (IsValueOfKey(cabinet, key, value)) {
        return;  // the key keeps it
    }
    std::unique_ptr<HostCabinetRecord> owned(value);  // taken over, also when refused below
    HostCabinetRecord& target = CheckedCabinet(cabinet);
    CheckedKey(key);
    if (value == nullptr) {
        Raise(kErrorBadParameter);
    }
    PutValue(target, key, std::move(owned));
}

HostCabinet CabinetGetCabinet(HostCabinet cabinet, const char* key) {
    auto* value = ValueOfKind<std::unique_ptr<HostCabinetRecord>>(cabinet, key);
    return value != nullptr ? value->get() : nullptr;
}

HostText CabinetGetText(HostCabinet cabinet, const char* key) {
    auto* value = ValueOfKind<std::unique_ptr<HostTextRecord>>(cabinet, key);
    return value != nullptr ? value->get() : nullptr;
}

void CabinetPutText(HostCabinet cabinet, const char* key, HostText value) {
    if (IsValueOfKey(cabinet, key, value)) {
        return;  // the key keeps it
    }
    std::unique_ptr<HostTextRecord> owned(value);  // taken over, also when refused below
    HostCabinetRecord& target = CheckedCabinet(cabinet);
    CheckedKey(key);
    if (value == nullptr) {
        Raise(kErrorBadParameter);
    }
    PutValue(target, key, std::move(owned));
}

void CabinetMakeEmpty(HostCabinet cabinet) {
    CheckedCabinet(cabinet).entries.clear();
}

void WriteCabinet(HostCabinet cabinet, HostStream stream) {
    std::string bytes;
    bool storable = true;
    try {
        // Texts are bytes; a text that is not UTF-8 cannot be stored in JSON and is refused
        // rather than altered.
        bytes = ToJson(CheckedCabinet(cabinet)).dump(4) + "\n";
    } catch (const Json::exception&) {
        storable = false;
    }
    if (!storable) {
        Raise(kErrorBadParameter);
    }
    WriteToStream(stream, bytes);
}

HostCabinet ReadCabinet(HostStream stream) {
    const std::string bytes = ReadWholeStream(stream);
    if (NestsDeeperThan(bytes, kMaximumCabinetDepth)) {
        Raise(kErrorDamagedCabinet);
    }
    const Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        Raise(kErrorDamagedCabinet);
    }
    return FromJson(parsed).release();
}

}  // namespace

void RegisterCabinetOperations() {
    auto& extra = TableFor(hostabi::TableId::ASExtra);
    extra.Set<hostabi::HostNewCabinetOp>(&NewCabinet);
    extra.Set<hostabi::HostDestroyCabinetOp>(&DestroyCabinet);
    extra.Set<hostabi::HostCabinetGetBoolOp>(&CabinetGetBool);
    extra.Set<hostabi::HostCabinetPutBoolOp>(&CabinetPutBool);
    extra.Set<hostabi::HostCabinetGetIntOp>(&CabinetGetInt);
    extra.Set<hostabi::HostCabinetPutIntOp>(&CabinetPutInt);
    extra.Set<hostabi::HostCabinetPutCabinetOp>(&CabinetPutCabinet);
    extra.Set<hostabi::HostCabinetGetCabinetOp>(&CabinetGetCabinet);
    extra.Set<hostabi::HostCabinetGetTextOp>(&CabinetGetText);
    extra.Set<hostabi::HostCabinetPutTextOp>(&CabinetPutText);
    extra.Set<hostabi::HostCabinetMakeEmptyOp>(&CabinetMakeEmpty);
    extra.Set<hostabi::HostWriteCabinetOp>(&WriteCabinet);
    extra.Set<hostabi::HostReadCabinetOp>(&ReadCabinet);
    RegisterErrorText(
        kErrorDamagedCabinet,
        TR_NOOP("The stored settings are damaged or hold a value of the wrong kind."));
}

}  // namespace host
