// libqpdf 11.3 declares QPDFCryptoProvider::registerImpl but keeps what it needs inside the
// library, so no program can register a provider. What it does export is getImpl(), and libqpdf
// itself calls it through the dynamic linker: a definition in the executable comes first and is
// the one every caller gets. This file holds that definition. It only has that effect when
// linked into an executable (the command line, the window); in a library or the plug-in it
// is never called, and libqpdf's own provider stays in use, which is correct, only slower.
// tests/host checks that libqpdf's own calls arrive here.
#include "HostCrypto.h"

#include "platform/LeanCrypto.h"

#include <qpdf/QPDFCryptoProvider.hh>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::atomic<bool> g_leanCrypto{false};
std::atomic<std::uint64_t> g_handedOut{0};

}  // namespace

std::shared_ptr<QPDFCryptoImpl> QPDFCryptoProvider::getImpl() {
    if (g_leanCrypto.load(std::memory_order_relaxed)) {
        g_handedOut.fetch_add(1, std::memory_order_relaxed);
        return std::make_shared<LeanCrypto>();
    }
    return getImpl(getDefaultProvider());
}

namespace host {

void UseLeanCrypto() {
    const char* choice = std::getenv("SEALBATCH_CRYPTO");
    g_leanCrypto.store(choice == nullptr || std::strcmp(choice, "stock") != 0);
}

bool LeanCryptoInUse() {
    return g_leanCrypto.load();
}

std::uint64_t LeanCryptoHandedOut() {
    return g_handedOut.load();
}

}  // namespace host
