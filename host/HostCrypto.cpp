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
// Counted per thread: a count shared by the threads of a batch would bounce its cache line between
// the cores on each of the hundreds of calls a document makes.
thread_local std::uint64_t t_handedOut = 0;

}  // namespace

std::shared_ptr<QPDFCryptoImpl> QPDFCryptoProvider::getImpl() {
    if (g_leanCrypto.load(std::memory_order_relaxed)) {
        ++t_handedOut;
        return LeanCrypto::Make();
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
    return t_handedOut;
}

}  // namespace host
