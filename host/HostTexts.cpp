// Host texts hold bytes unchanged: every script maps to the one encoding, UTF-8.
#include "HostTexts.h"
#include "HostCore.h"

#include <string>

namespace host {
namespace {

constexpr HostEncoding kUtf8Encoding = 0;

// The script argument is ignored: every script gives encoding 0, and the Set and Get entries below
// ignore their encoding as well.
HostEncoding ScriptToEncoding(std::int16_t /*script*/) {
    return kUtf8Encoding;
}

HostText NewText() {
    // The caller owns the new record and frees it through DestroyText; passing null there does
    // nothing.
    return new HostTextRecord;
}

void DestroyText(HostText text) {
    delete text;
}

void TextSetEncoded(HostText text, const char* bytes, HostEncoding /*encoding*/) {
    if (text == nullptr) {
        Raise(kErrorBadParameter);
    }
    // A null pointer empties the text. Otherwise the bytes are copied up to the first NUL, so an
    // embedded NUL cuts the text short.
    text->bytes = bytes == nullptr ? std::string() : std::string(bytes);
}

const char* TextGetEncoded(HostText text, HostEncoding /*encoding*/) {
    if (text == nullptr) {
        Raise(kErrorBadParameter);
    }
    // The pointer stays valid until the text is set again or destroyed.
    return text->bytes.c_str();
}

}  // namespace

void RegisterTextOperations() {
    auto& extra = TableFor(hostabi::TableId::ASExtra);
    extra.Set<hostabi::HostScriptToEncodingOp>(&ScriptToEncoding);
    extra.Set<hostabi::HostNewTextOp>(&NewText);
    extra.Set<hostabi::HostDestroyTextOp>(&DestroyText);
    extra.Set<hostabi::HostTextSetEncodedOp>(&TextSetEncoded);
    extra.Set<hostabi::HostTextGetEncodedOp>(&TextGetEncoded);
}

}  // namespace host
