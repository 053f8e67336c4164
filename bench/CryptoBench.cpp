// What a document's crypto costs per key and per short hash, the sizes libqpdf uses while
// securing and reading back a small document: nettle called directly against OpenSSL's libcrypto
// (when built with it), and libqpdf's stock provider against LeanCrypto.
#include "platform/LeanCrypto.h"

#include <benchmark/benchmark.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <qpdf/QPDFCryptoProvider.hh>

#ifdef SEALBATCH_BENCH_OPENSSL
// RC4 and MD5 are reached here through interfaces OpenSSL 3 marks deprecated: its supported EVP
// interface offers RC4 only through the legacy provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#endif

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A PDF object key (RC4-128 with its object number and generation) and a short hash input, the
// size of the padded password and /ID that libqpdf hashes.
constexpr std::array<unsigned char, 16> kKey = {0x3a, 0x10, 0xc7, 0x42, 0x99, 0x05, 0xe1, 0x7d,
                                                0x68, 0xb3, 0x2f, 0x51, 0x0c, 0xda, 0x84, 0x1e};
// Every MD5 benchmark hashes exactly this many bytes, so the nettle, OpenSSL and provider figures
// compare one input size.
constexpr std::size_t kShortInput = 32;
// Streams of a string's length and of a kilobyte.
constexpr std::int64_t kShortStream = 16;
// The two sizes passed as state.range(0) to each cipher benchmark; both are multiples of the
// 16-byte AES block, which the CBC benchmarks need.
constexpr std::int64_t kStreamBytes = 1024;

// Fills byte i with (i * 131 + 7) reduced modulo 256 by the conversion: 7, 138, 13, and so on, so
// every implementation sees the same input on every run.
std::vector<unsigned char> Bytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return bytes;
}

// A fresh context is set up inside the loop, so each timed iteration pays for init, update and
// digest of the 32 bytes; DoNotOptimize keeps the digest observable.
void BM_Md5Short_Nettle(benchmark::State& state) {
    const auto input = Bytes(kShortInput);
    std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};
    for (auto _ : state) {
        md5_ctx context;
        md5_init(&context);
        md5_update(&context, input.size(), input.data());
        md5_digest(&context, digest.size(), digest.data());
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_Md5Short_Nettle);

// The key schedule is rebuilt every iteration, so the time is key setup plus 16 or 1024 bytes;
// encrypting in place changes the data each time, which does not affect RC4's cost.
void BM_Rc4KeyAndData_Nettle(benchmark::State& state) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        arcfour_ctx context;
        arcfour_set_key(&context, kKey.size(), kKey.data());
        arcfour_crypt(&context, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_Rc4KeyAndData_Nettle)->Arg(kShortStream)->Arg(kStreamBytes);

// The same key-then-data steps through LeanCrypto's Rc4, for a direct comparison with the nettle
// figures above.
void BM_Rc4KeyAndData_Ours(benchmark::State& state) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Rc4 rc4;
        rc4.SetKey(kKey.data(), kKey.size());
        rc4.Process(data.data(), data.size(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_Rc4KeyAndData_Ours)->Arg(kShortStream)->Arg(kStreamBytes);

// Each iteration builds a new AES-128 encryption key schedule and runs CBC over the whole buffer
// in place.
void BM_Aes128CbcKeyAndData_Nettle(benchmark::State& state) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        aes128_ctx context;
        aes128_set_encrypt_key(&context, kKey.data());
        // The IV is re-zeroed inside the loop because cbc_encrypt leaves the last cipher block in
        // it; the cast adapts aes128_encrypt to the generic cipher function type cbc_encrypt
        // takes.
        std::array<std::uint8_t, AES_BLOCK_SIZE> iv{};
        cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(&aes128_encrypt),
                    AES_BLOCK_SIZE, iv.data(), data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_Aes128CbcKeyAndData_Nettle)->Arg(kShortStream)->Arg(kStreamBytes);

#ifdef SEALBATCH_BENCH_OPENSSL
// EVP_Digest does the whole init, update and final in one call with the default engine; length
// receives the 16-byte digest size into a buffer sized for any digest.
void BM_Md5Short_OpenSslEvp(benchmark::State& state) {
    const auto input = Bytes(kShortInput);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_Md5Short_OpenSslEvp);

// The deprecated low-level MD5 calls, timed beside EVP to show what the EVP layer adds for a
// 32-byte input.
void BM_Md5Short_OpenSslLowLevel(benchmark::State& state) {
    const auto input = Bytes(kShortInput);
    std::array<unsigned char, MD5_DIGEST_LENGTH> digest{};
    for (auto _ : state) {
        MD5_CTX context;
        MD5_Init(&context);
        MD5_Update(&context, input.data(), input.size());
        MD5_Final(digest.data(), &context);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_Md5Short_OpenSslLowLevel);

void BM_Rc4KeyAndData_OpenSslLowLevel(benchmark::State& state) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        RC4_KEY key;
        // RC4_set_key takes the key length as an int, hence the cast.
        RC4_set_key(&key, static_cast<int>(kKey.size()), kKey.data());
        RC4(&key, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_Rc4KeyAndData_OpenSslLowLevel)->Arg(kShortStream)->Arg(kStreamBytes);

// The context is allocated once outside the loop and only re-initialised per iteration; padding is
// off, so 16 or 1024 bytes produce the same number of cipher bytes, and out keeps one spare block
// of room for EVP_EncryptUpdate.
void BM_Aes128CbcKeyAndData_OpenSslEvp(benchmark::State& state) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(data.size() + AES_BLOCK_SIZE);
    const std::array<unsigned char, AES_BLOCK_SIZE> iv{};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        int length = 0;
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, kKey.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(context.get(), 0);
        EVP_EncryptUpdate(context.get(), out.data(), &length, data.data(),
                          static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Aes128CbcKeyAndData_OpenSslEvp)->Arg(kShortStream)->Arg(kStreamBytes);
#endif

// Through libqpdf's interface, one implementation object per use as libqpdf makes them.
std::shared_ptr<QPDFCryptoImpl> MakeImpl(const std::string& name) {
    // "lean" selects LeanCrypto; any other name goes to libqpdf's provider registry, which the
    // stock registrations feed with the default provider's name.
    return name == "lean" ? LeanCrypto::Make() : QPDFCryptoProvider::getImpl(name);
}

// A new implementation object is made in every iteration, so its construction is timed along with
// the MD5 steps, which run in the interface's init, update, finalize, digest order.
void BM_ProviderMd5Short(benchmark::State& state, const std::string& name) {
    const auto input = Bytes(kShortInput);
    QPDFCryptoImpl::MD5_Digest digest;
    for (auto _ : state) {
        const auto impl = MakeImpl(name);
        impl->MD5_init();
        impl->MD5_update(input.data(), input.size());
        impl->MD5_finalize();
        impl->MD5_digest(digest);
        benchmark::DoNotOptimize(digest);
    }
}
// getDefaultProvider() is evaluated when the benchmark is registered, before main runs.
BENCHMARK_CAPTURE(BM_ProviderMd5Short, stock, QPDFCryptoProvider::getDefaultProvider());
BENCHMARK_CAPTURE(BM_ProviderMd5Short, lean, std::string("lean"));

// As with MD5, the object is made per iteration, and RC4_finalize runs after processing so that
// teardown is timed as well.
void BM_ProviderRc4KeyAndData(benchmark::State& state, const std::string& name) {
    auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto impl = MakeImpl(name);
        impl->RC4_init(kKey.data(), static_cast<int>(kKey.size()));
        impl->RC4_process(data.data(), data.size(), data.data());
        impl->RC4_finalize();
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK_CAPTURE(BM_ProviderRc4KeyAndData, stock, QPDFCryptoProvider::getDefaultProvider())
    ->Arg(kShortStream)
    ->Arg(kStreamBytes);
BENCHMARK_CAPTURE(BM_ProviderRc4KeyAndData, lean, std::string("lean"))
    ->Arg(kShortStream)
    ->Arg(kStreamBytes);

}  // namespace

// Supplies main, which parses benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
