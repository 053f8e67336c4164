// LeanCrypto through libqpdf's interface: published known answers for every primitive, and the
// same results as each provider libqpdf was built with for the inputs libqpdf hands over.
#include "platform/LeanCrypto.h"

#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <qpdf/QPDFCryptoProvider.hh>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Turns each pair of hex digits into one byte. An empty string gives no bytes, which the AES table
// uses to mean no IV, and a lone trailing digit is ignored.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes the high nibble first in lowercase, so the byte 0xAB becomes "ab", matching the lowercase
// expected strings.
std::string ToHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0xF];
    }
    return hex;
}

// Used for SHA-2 digests, which come back as strings of raw bytes.
std::string ToHex(const std::string& data) {
    return ToHex(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Views the string's own bytes as unsigned char without copying. The pointer is only valid while
// the string lives.
const unsigned char* Data(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// RFC 6229 key streams: keys of 5 and 7 bytes (not dividing 256, so the key index wraps
// mid-schedule), 16 and 32 bytes, at offsets before and after the first kilobytes.
struct Rc4Case {
    // Key given as hex digits.
    const char* key;
    // Position in the key stream, in bytes, where the expected 16 bytes begin.
    std::size_t offset;
    const char* stream;  // 16 bytes from `offset`
};
constexpr Rc4Case kRc4Cases[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
    {"01020304050607", 4096, "e74b0b9731227fd37c0ec08a47ddd8b8"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
    {"0102030405060708090a0b0c0d0e0f10", 1520, "b40110c4190b5622a96116b0017ed297"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3e4c0a2e02d1d01f7f0a74618af2b48"},
};

// Encrypting zeros yields the key stream itself. A null output pointer makes RC4_process work in
// place, so inPlace is read back directly.
TEST(LeanCryptoRc4, GivesThePublishedKeyStreamsInPlaceAndInPieces) {
    for (const Rc4Case& row : kRc4Cases) {
        SCOPED_TRACE(std::string(row.key) + " at " + std::to_string(row.offset));
        const Bytes key = FromHex(row.key);
        LeanCrypto whole;
        whole.RC4_init(key.data(), static_cast<int>(key.size()));
        Bytes inPlace(row.offset + 16, 0);
        whole.RC4_process(inPlace.data(), inPlace.size(), nullptr);
        EXPECT_EQ(ToHex(inPlace.data() + row.offset, 16), row.stream);

        // The state carries from one call to the next: pieces of 7 bytes give the same stream.
        LeanCrypto pieces;
        pieces.RC4_init(key.data(), static_cast<int>(key.size()));
        const Bytes zeros(row.offset + 16, 0);
        Bytes out(zeros.size(), 0xAA);
        // Pieces of 7 bytes, with the last one shorter, so the pieces never line up with 16-byte
        // rows. For offset 0 the 16 bytes come as 7, 7 and 2. out starts as 0xAA, so any byte left
        // unwritten would show.
        for (std::size_t at = 0; at < zeros.size(); at += 7) {
            pieces.RC4_process(zeros.data() + at, std::min<std::size_t>(7, zeros.size() - at),
                               out.data() + at);
        }
        EXPECT_EQ(ToHex(out.data() + row.offset, 16), row.stream);
    }
}

// Some key lengths have a schedule of their own: every length up to 40 bytes and the longest
// against nettle's RC4, so that each of them and the general one give the same key stream.
TEST(LeanCryptoRc4, AgreesWithNettleForEveryKeyLength) {
    // Because 59 is odd, i * 59 + 201 taken mod 256 gives every byte value exactly once over 256
    // positions. Each key length therefore gets distinct bytes, and every run uses the same key.
    Bytes key(256);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<unsigned char>(i * 59 + 201);
    }
    // Lengths 1 through 40, then 256.
    std::vector<std::size_t> lengths(40);
    std::iota(lengths.begin(), lengths.end(), std::size_t{1});
    lengths.push_back(256);
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        arcfour_ctx reference;
        arcfour_set_key(&reference, length, key.data());
        // 300 bytes of key stream per length. ASSERT stops at the first length that disagrees.
        const Bytes zeros(300, 0);
        Bytes expected(zeros.size());
        arcfour_crypt(&reference, zeros.size(), expected.data(), zeros.data());
        LeanCrypto crypto;
        crypto.RC4_init(key.data(), static_cast<int>(length));
        Bytes actual(zeros.size());
        crypto.RC4_process(zeros.data(), zeros.size(), actual.data());
        ASSERT_EQ(ToHex(actual.data(), actual.size()), ToHex(expected.data(), expected.size()));
    }
}

// A length of -1 makes RC4_init take the key's length from its terminating NUL. Data(key) points
// into a std::string, which is always NUL-terminated.
TEST(LeanCryptoRc4, TakesAKeyOfLengthMinusOneAsAString) {
    const std::string key = "Key";
    LeanCrypto counted;
    LeanCrypto terminated;
    counted.RC4_init(Data(key), 3);
    terminated.RC4_init(Data(key), -1);
    Bytes first(32, 0);
    Bytes second(32, 0);
    counted.RC4_process(first.data(), first.size(), nullptr);
    terminated.RC4_process(second.data(), second.size(), nullptr);
    EXPECT_EQ(ToHex(first.data(), 4), "eb9f7781");  // the classic "Key" example's key stream
    EXPECT_EQ(first, second);
}

// The same object is reused after each throw. Only -1 has a meaning among negative lengths, so -2
// is refused, and 1 and 256 are the accepted bounds.
TEST(LeanCryptoRc4, RefusesKeysOutsideOneTo256Bytes) {
    const Bytes key(257, 0x42);
    LeanCrypto crypto;
    for (const int length : {0, -2, 257}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(crypto.RC4_init(key.data(), length), std::invalid_argument);
    }
    EXPECT_NO_THROW(crypto.RC4_init(key.data(), 1));
    EXPECT_NO_THROW(crypto.RC4_init(key.data(), 256));
}

TEST(LeanCryptoMd5, GivesTheRfc1321Suite) {
    struct Case {
        const char* message;
        const char* digest;
    };
    constexpr Case kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& row : kCases) {
        const std::string message = row.message;
        SCOPED_TRACE(message);
        LeanCrypto crypto;
        // MD5_Digest is a fixed array of 16 bytes, so sizeof gives the full digest length.
        QPDFCryptoImpl::MD5_Digest digest{};
        crypto.MD5_init();
        crypto.MD5_update(Data(message), message.size());
        crypto.MD5_finalize();
        crypto.MD5_digest(digest);
        EXPECT_EQ(ToHex(digest, sizeof(digest)), row.digest);

        // Byte by byte, finalized twice (libqpdf finalizes again before every digest it reads).
        crypto.MD5_init();
        for (const char c : message) {
            crypto.MD5_update(reinterpret_cast<const unsigned char*>(&c), 1);
        }
        crypto.MD5_finalize();
        crypto.MD5_finalize();
        crypto.MD5_digest(digest);
        EXPECT_EQ(ToHex(digest, sizeof(digest)), row.digest);
    }
}

// Messages that fit one block with their padding are hashed apart from nettle's context: every
// length around the edges (55 fits, 56 does not), whole and in pieces that cross the edge.
TEST(LeanCryptoMd5, AgreesWithNettleAtEveryLengthAroundOneBlock) {
    // 130 bytes lets the lengths run past two 64-byte blocks. The fixed pattern keeps the inputs
    // the same on every run.
    Bytes message(130);
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<unsigned char>(i * 97 + 13);
    }
    for (std::size_t length = 0; length <= message.size(); ++length) {
        SCOPED_TRACE(length);
        md5_ctx reference;
        md5_init(&reference);
        md5_update(&reference, length, message.data());
        std::array<unsigned char, MD5_DIGEST_SIZE> expected{};
        md5_digest(&reference, expected.size(), expected.data());

        // Pieces of length cover the whole-message case. For length 0 the loop makes no update
        // call at all, even though the piece is also 0. With length 56 and pieces of 40, the two
        // updates are 40 and 16, crossing the edge.
        for (const std::size_t piece : {length, std::size_t{1}, std::size_t{16}, std::size_t{40}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            LeanCrypto crypto;
            crypto.MD5_init();
            for (std::size_t at = 0; at < length; at += piece) {
                crypto.MD5_update(message.data() + at, std::min(piece, length - at));
            }
            QPDFCryptoImpl::MD5_Digest digest{};
            // No MD5_finalize here: MD5_digest must finish the hash by itself.
            crypto.MD5_digest(digest);
            EXPECT_EQ(ToHex(digest, sizeof(digest)), ToHex(expected.data(), expected.size()));
        }
    }
}

TEST(LeanCryptoSha2, GivesTheFips180Digests) {
    struct Case {
        int bits;
        const char* message;
        const char* digest;
    };
    constexpr Case kCases[] = {
        {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    LeanCrypto crypto;  // one object for all: each init starts afresh
    for (const Case& row : kCases) {
        const std::string message = row.message;
        SCOPED_TRACE(std::to_string(row.bits) + " " + message);
        crypto.SHA2_init(row.bits);
        // The first byte goes in alone, so the rest arrives unaligned.
        crypto.SHA2_update(Data(message), 1);
        crypto.SHA2_update(Data(message) + 1, message.size() - 1);
        crypto.SHA2_finalize();
        EXPECT_EQ(ToHex(crypto.SHA2_digest()), row.digest);
        // Reading the digest twice must give the same answer.
        EXPECT_EQ(ToHex(crypto.SHA2_digest()), row.digest);
    }
    // Only 256, 384 and 512 bits are offered; 224 is a logic_error.
    EXPECT_THROW(crypto.SHA2_init(224), std::logic_error);
}

// Runs `blocks` through rijndael_process, one block per call as libqpdf does.
Bytes RunAes(QPDFCryptoImpl& crypto, bool encrypt, const Bytes& key, const Bytes* iv,
             const Bytes& blocks) {
    // Without an IV, a zero block still fills the chain argument, but the CBC flag passed is
    // false. The blocks must be a whole number of rijndael_buf_size, or the last call would run
    // past the end.
    Bytes chain = iv != nullptr ? *iv : Bytes(QPDFCryptoImpl::rijndael_buf_size, 0);
    crypto.rijndael_init(encrypt, key.data(), key.size(), iv != nullptr, chain.data());
    // Copied so the caller's const data is never handed to an interface that takes a non-const
    // input pointer.
    Bytes in = blocks;
    Bytes out(blocks.size());
    for (std::size_t at = 0; at < in.size(); at += QPDFCryptoImpl::rijndael_buf_size) {
        crypto.rijndael_process(in.data() + at, out.data() + at);
    }
    crypto.rijndael_finalize();
    return out;
}

// Every case runs both ways on one object, so each rijndael_init must replace the state left by
// the run before. The CBC cases have four blocks, which checks that the chain carries from one
// call to the next.
TEST(LeanCryptoAes, GivesTheFips197AndSp80038aAnswersBothWays) {
    struct Case {
        const char* name;
        const char* key;
        const char* iv;  // empty: ECB
        const char* plain;
        const char* cipher;
    };
    const std::string kSp80038aPlain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const Case kCases[] = {
        {"FIPS 197 C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"FIPS 197 C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "", "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {"SP 800-38A F.2.1 CBC-AES128", "2b7e151628aed2a6abf7158809cf4f3c",
         "000102030405060708090a0b0c0d0e0f", kSp80038aPlain.c_str(),
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"SP 800-38A F.2.5 CBC-AES256",
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "000102030405060708090a0b0c0d0e0f", kSp80038aPlain.c_str(),
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    LeanCrypto crypto;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const Bytes key = FromHex(row.key);
        const Bytes iv = FromHex(row.iv);
        const Bytes* chain = iv.empty() ? nullptr : &iv;
        const Bytes encrypted = RunAes(crypto, true, key, chain, FromHex(row.plain));
        EXPECT_EQ(ToHex(encrypted.data(), encrypted.size()), row.cipher);
        const Bytes decrypted = RunAes(crypto, false, key, chain, FromHex(row.cipher));
        EXPECT_EQ(ToHex(decrypted.data(), decrypted.size()), row.plain);
    }
}

// A 24-byte key is refused along with the odd lengths, so only AES-128 and AES-256 are accepted.
TEST(LeanCryptoAes, RefusesKeysOtherThan16Or32Bytes) {
    LeanCrypto crypto;
    Bytes key(32, 1);
    Bytes chain(QPDFCryptoImpl::rijndael_buf_size, 0);
    for (const std::size_t length : {0u, 8u, 24u, 31u}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(crypto.rijndael_init(true, key.data(), length, true, chain.data()),
                     std::invalid_argument);
    }
}

// The contexts are not cleared when the object is made (libqpdf makes one per use), so a use
// before its init must be refused rather than work on whatever the memory held.
TEST(LeanCryptoUse, BeforeInitIsRefused) {
    // use is a plain function pointer, which captureless lambdas convert to. That is why block is
    // static: the lambdas can reach it without capturing anything.
    struct Case {
        const char* name;
        void (*use)(LeanCrypto&);
    };
    static unsigned char block[QPDFCryptoImpl::rijndael_buf_size];
    constexpr Case kCases[] = {
        {"RC4_process", [](LeanCrypto& c) { c.RC4_process(block, sizeof(block), nullptr); }},
        {"MD5_update", [](LeanCrypto& c) { c.MD5_update(block, sizeof(block)); }},
        {"MD5_digest", [](LeanCrypto& c) { c.MD5_digest(block); }},
        {"SHA2_update", [](LeanCrypto& c) { c.SHA2_update(block, sizeof(block)); }},
        {"rijndael_process", [](LeanCrypto& c) { c.rijndael_process(block, block); }},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        LeanCrypto crypto;
        EXPECT_THROW(row.use(crypto), std::logic_error);
    }
    LeanCrypto finalized;  // after finalize an update needs a new init
    finalized.MD5_init();
    finalized.MD5_finalize();
    EXPECT_THROW(finalized.MD5_update(block, 1), std::logic_error);
}

TEST(LeanCryptoRandom, FillsLargeAndSmallRequestsWithFreshData) {
    LeanCrypto crypto;
    // More than one getrandom call may return for a large request; every byte must be filled.
    Bytes first(1 << 20, 0);
    Bytes second(1 << 20, 0);
    crypto.provideRandomData(first.data(), first.size());
    crypto.provideRandomData(second.data(), second.size());
    EXPECT_NE(first, second);
    const Bytes zeros(64, 0);
    // The last 64 bytes being non-zero shows that the tail of the request was filled too.
    EXPECT_FALSE(std::equal(zeros.begin(), zeros.end(), first.end() - 64));
    EXPECT_FALSE(std::equal(zeros.begin(), zeros.end(), second.end() - 64));
}

// Small requests come from a reserve drawn ahead: no two requests get the same bytes, also
// across the refills of the reserve, and no request is left unfilled.
TEST(LeanCryptoRandom, SmallRequestsFromTheReserveAreFreshAcrossRefills) {
    LeanCrypto crypto;
    std::vector<Bytes> drawn;
    // Each of the nine sizes is requested 20 times, 180 requests in all, and every request is
    // compared with all earlier ones. Requests of different sizes can never compare equal, so the
    // test pins repeats among same-sized requests.
    for (const std::size_t size : {16, 16, 8, 32, 100, 1, 128, 129, 16}) {
        for (int round = 0; round < 20; ++round) {
            Bytes bytes(size, 0);
            crypto.provideRandomData(bytes.data(), bytes.size());
            drawn.push_back(bytes);
        }
    }
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i].size() < 8) {
            // A one-byte request matches another by chance one time in 256, so those requests are
            // skipped.
            continue;  // a single byte repeats by chance
        }
        EXPECT_NE(drawn[i], Bytes(drawn[i].size(), 0)) << i;
        for (std::size_t j = 0; j < i; ++j) {
            ASSERT_NE(drawn[i], drawn[j]) << i << " and " << j;
        }
    }
}

// The memory of objects let go is handed out again: a new object never carries the state of the
// one before it, and objects alive at once do not share theirs.
TEST(LeanCryptoMake, RecycledObjectsStartUnsetAndStayApart) {
    const std::string text = "abc";
    // kept stays alive through all rounds with a half-fed hash. Its final digest must still be MD5
    // of "abc", showing that no recycled object touched its state.
    const std::shared_ptr<QPDFCryptoImpl> kept = LeanCrypto::Make();
    kept->MD5_init();
    kept->MD5_update(Data(text), text.size());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<QPDFCryptoImpl> first = LeanCrypto::Make();
        first->MD5_init();
        first->MD5_update(Data("other"), 5);
        first->MD5_finalize();
        first.reset();
        // second may reuse the memory first gave back, yet both the digest and RC4 must still be
        // refused before init.
        std::shared_ptr<QPDFCryptoImpl> second = LeanCrypto::Make();
        unsigned char digest[16];
        EXPECT_THROW(second->MD5_digest(digest), std::logic_error);
        EXPECT_THROW(second->RC4_process(digest, sizeof(digest), nullptr), std::logic_error);
    }
    QPDFCryptoImpl::MD5_Digest digest{};
    kept->MD5_digest(digest);
    EXPECT_EQ(ToHex(digest, sizeof(digest)), "900150983cd24fb0d6963f7d28e17f72");
}

// Every provider libqpdf was built with, against LeanCrypto, on the inputs libqpdf gives: object
// keys of 5 to 16 bytes (and the longest), strings and streams of any length, MD5 and SHA-2 fed
// in pieces, AES-128/256 in CBC with an IV and in ECB.
class LeanCryptoAgainstStock : public ::testing::Test {
  protected:
    // Takes the low 8 bits of each draw from the seeded generator.
    Bytes RandomBytes(std::size_t size) {
        Bytes bytes(size);
        for (auto& byte : bytes) {
            byte = static_cast<unsigned char>(random_() & 0xFF);
        }
        return bytes;
    }
    // Inclusive: from 0 up to and including most.
    std::size_t RandomSize(std::size_t most) { return random_() % (most + 1); }

    // Every provider registered with libqpdf's QPDFCryptoProvider, each compared against
    // LeanCrypto in turn.
    std::vector<std::string> StockNames() {
        std::vector<std::string> names;
        for (const auto& name : QPDFCryptoProvider::getRegisteredImpls()) {
            names.push_back(name);
        }
        return names;
    }

    std::mt19937 random_{20240611};  // fixed: the same inputs on every run
};

TEST_F(LeanCryptoAgainstStock, Rc4) {
    for (const auto& name : StockNames()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 200; ++round) {
            // Round 0 uses the longest key, 256 bytes. The other rounds use 5 to 16 bytes, with
            // data from 0 to 3000 bytes.
            const std::size_t keyLength = round == 0 ? 256 : 5 + RandomSize(11);
            const Bytes key = RandomBytes(keyLength);
            const Bytes data = RandomBytes(RandomSize(3000));
            // A fresh provider and a fresh LeanCrypto each round, so no state carries between
            // rounds.
            const auto stock = QPDFCryptoProvider::getImpl(name);
            LeanCrypto lean;
            stock->RC4_init(key.data(), static_cast<int>(key.size()));
            lean.RC4_init(key.data(), static_cast<int>(key.size()));
            Bytes expected(data.size());
            Bytes actual(data.size());
            stock->RC4_process(data.data(), data.size(), expected.data());
            lean.RC4_process(data.data(), data.size(), actual.data());
            ASSERT_EQ(actual, expected) << "key " << ToHex(key.data(), key.size());
        }
    }
}

TEST_F(LeanCryptoAgainstStock, Md5AndSha2) {
    for (const auto& name : StockNames()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 200; ++round) {
            const Bytes data = RandomBytes(RandomSize(700));
            // The split runs from 0 to the full size, so either update may be empty.
            const std::size_t split = RandomSize(data.size());
            const auto stock = QPDFCryptoProvider::getImpl(name);
            LeanCrypto lean;
            for (QPDFCryptoImpl* crypto : {stock.get(), static_cast<QPDFCryptoImpl*>(&lean)}) {
                crypto->MD5_init();
                crypto->MD5_update(data.data(), split);
                crypto->MD5_update(data.data() + split, data.size() - split);
                crypto->MD5_finalize();
            }
            QPDFCryptoImpl::MD5_Digest expected{};
            QPDFCryptoImpl::MD5_Digest actual{};
            stock->MD5_digest(expected);
            lean.MD5_digest(actual);
            ASSERT_EQ(ToHex(actual, 16), ToHex(expected, 16));

            // The digest size cycles 256, 384, 512 with the round.
            const int bits = std::vector<int>{256, 384, 512}[static_cast<std::size_t>(round % 3)];
            for (QPDFCryptoImpl* crypto : {stock.get(), static_cast<QPDFCryptoImpl*>(&lean)}) {
                crypto->SHA2_init(bits);
                crypto->SHA2_update(data.data(), split);
                crypto->SHA2_update(data.data() + split, data.size() - split);
                crypto->SHA2_finalize();
            }
            ASSERT_EQ(ToHex(lean.SHA2_digest()), ToHex(stock->SHA2_digest())) << bits;
        }
    }
}

TEST_F(LeanCryptoAgainstStock, AesCbcAndEcbBothWays) {
    for (const auto& name : StockNames()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 200; ++round) {
            // round % 2 picks the key length, round % 4 < 2 picks CBC, and round % 8 < 4 picks
            // encryption. Every 8 rounds thus cover all eight combinations.
            const Bytes key = RandomBytes(round % 2 == 0 ? 16 : 32);
            const bool cbc = round % 4 < 2;
            const Bytes iv = RandomBytes(QPDFCryptoImpl::rijndael_buf_size);
            // Between 1 and 41 blocks of 16 bytes, so the data is always whole blocks.
            const Bytes blocks = RandomBytes(16 * (1 + RandomSize(40)));
            const bool encrypt = round % 8 < 4;
            const auto stock = QPDFCryptoProvider::getImpl(name);
            LeanCrypto lean;
            const Bytes expected = RunAes(*stock, encrypt, key, cbc ? &iv : nullptr, blocks);
            const Bytes actual = RunAes(lean, encrypt, key, cbc ? &iv : nullptr, blocks);
            ASSERT_EQ(actual, expected)
                << (cbc ? "CBC" : "ECB") << (encrypt ? " encrypt" : " decrypt");
        }
    }
}

}  // namespace
