// The host's documents are secured and read with LeanCrypto: libqpdf's own calls reach it, and
// what it writes is what the stock provider writes, down to the byte.
#include "HostCore.h"
#include "HostCrypto.h"
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>

namespace {

enum class Cipher { kRc4Bits40, kRc4Bits128, kAes128, kAes256 };

struct CipherCase {
    Cipher cipher;
    const char* name;
};

constexpr const char* kUserPassword = "open-Sesame";
constexpr const char* kOwnerPassword = "owner-Secret";

// `input` secured with `cipher`, with the ID and the AES initialisation vectors fixed, so that
// two writes with the same crypto give the same bytes.
std::string SecuredBytes(const std::string& input, Cipher cipher) {
    QPDF pdf;
    pdf.processFile(input.c_str());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setStaticAesIV(true);
    switch (cipher) {
        case Cipher::kRc4Bits40:
            writer.setR2EncryptionParametersInsecure(kUserPassword, kOwnerPassword, true, true,
                                                     true, true);
            break;
        case Cipher::kRc4Bits128:
            writer.setR3EncryptionParametersInsecure(kUserPassword, kOwnerPassword, true, true,
                                                     true, true, true, true, qpdf_r3p_full);
            break;
        case Cipher::kAes128:
            writer.setR4EncryptionParametersInsecure(kUserPassword, kOwnerPassword, true, true,
                                                     true, true, true, true, qpdf_r3p_full, true,
                                                     true);
            break;
        case Cipher::kAes256:
            writer.setR6EncryptionParameters(kUserPassword, kOwnerPassword, true, true, true, true,
                                             true, true, qpdf_r3p_full, true);
            break;
    }
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string WithCrypto(const char* choice, const std::function<std::string()>& work) {
    ScopedEnv crypto("SEALBATCH_CRYPTO", choice);
    host::UseLeanCrypto();
    std::string result = work();
    host::UseLeanCrypto();  // back to the environment's choice
    return result;
}

class HostCryptoTest : public ::testing::TestWithParam<CipherCase> {};

TEST(HostCrypto, TheHostsTablesPutLeanCryptoInUseForLibqpdfsOwnCalls) {
    host::HostCoreTable();
    ASSERT_TRUE(host::LeanCryptoInUse());
    TempDir dir;
    const std::string input = WriteSimplePdf(dir / "in.pdf");
    const auto before = host::LeanCryptoHandedOut();
    SecuredBytes(input, Cipher::kAes128);
    EXPECT_GT(host::LeanCryptoHandedOut(), before)
        << "libqpdf did not ask this program for its crypto";

    ScopedEnv stock("SEALBATCH_CRYPTO", "stock");
    host::UseLeanCrypto();
    EXPECT_FALSE(host::LeanCryptoInUse());
    const auto whileStock = host::LeanCryptoHandedOut();
    SecuredBytes(input, Cipher::kAes128);
    EXPECT_EQ(host::LeanCryptoHandedOut(), whileStock);
}

TEST_P(HostCryptoTest, CopiesAreTheStockProvidersAndOpenInEveryReader) {
    TempDir dir;
    const std::string input = WriteSimplePdf(dir / "in.pdf", 2);
    const std::string lean =
        WithCrypto("lean", [&] { return SecuredBytes(input, GetParam().cipher); });
    const std::string stock =
        WithCrypto("stock", [&] { return SecuredBytes(input, GetParam().cipher); });
    // AES-256 keys and salts are random by design; the other ciphers derive everything from the
    // passwords and the fixed ID.
    if (GetParam().cipher != Cipher::kAes256) {
        EXPECT_EQ(lean, stock);
    }
    // Each opens with the other provider: what one wrote, the other reads.
    const std::string leanCopy = dir.WriteFile("lean.pdf", lean);
    const std::string stockCopy = dir.WriteFile("stock.pdf", stock);
    const auto pagesRead = [](const char* choice, const std::string& path) {
        return WithCrypto(choice, [&] {
            return std::to_string(ReadWithQpdf(path, kUserPassword).pageContents.size());
        });
    };
    EXPECT_EQ(pagesRead("stock", leanCopy), "2");
    EXPECT_EQ(pagesRead("lean", stockCopy), "2");
    EXPECT_EQ(ReadWithPoppler(leanCopy, kUserPassword).pages, 2);
    const MupdfFacts mupdf = ReadWithMupdf(leanCopy, kUserPassword);
    EXPECT_TRUE(mupdf.authenticated) << mupdf.error;
    EXPECT_EQ(mupdf.pages, 2);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, HostCryptoTest,
                         ::testing::Values(CipherCase{Cipher::kRc4Bits40, "Rc4Bits40"},
                                           CipherCase{Cipher::kRc4Bits128, "Rc4Bits128"},
                                           CipherCase{Cipher::kAes128, "Aes128"},
                                           CipherCase{Cipher::kAes256, "Aes256"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
