// A crypto implementation for libqpdf that spends little per key: securing and reading back a
// small document sets up some eighty RC4 keys and hashes as many short strings with MD5, so the
// cost of setting up a key or a hash, not throughput, decides how fast a batch runs.
//
// RC4 is our own (a key schedule that wraps the key index instead of dividing); MD5, SHA-2 and
// AES come from nettle, called directly; random data comes from the system's generator.
#pragma once

#include <nettle/aes.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>
#include <qpdf/QPDFCryptoImpl.hh>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The RC4 stream cipher. Keys of 1 to 256 bytes; anything else throws std::invalid_argument.
class Rc4 {
  public:
    void SetKey(const unsigned char* key, std::size_t length);
    // `out` may be `in` (in place). Throws std::logic_error before a key is set.
    void Process(const unsigned char* in, std::size_t length, unsigned char* out);

  private:
    std::array<std::uint8_t, 256> state_;  // set by SetKey
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
    bool keyed_ = false;
};

// Fills `data` from the system's generator (getrandom), retrying when interrupted; throws
// std::system_error rather than returning anything weaker.
void FillWithSystemRandom(unsigned char* data, std::size_t length);

class LeanCrypto final : public QPDFCryptoImpl {
  public:
    // Leaves the contexts unset (see below): libqpdf makes hundreds of these objects per
    // document, and clearing a kilobyte and more each time was a measurable part of a batch.
    LeanCrypto() noexcept;

    // A new object for libqpdf. Its memory is recycled per thread: the blocks of objects that
    // were let go are handed out again instead of going back to the allocator.
    static std::shared_ptr<QPDFCryptoImpl> Make();

    // Random bytes from the system's generator, drawn a few hundred at a time per thread (one
    // system call would otherwise be made for every initialisation vector of every stream).
    void provideRandomData(unsigned char* data, size_t len) override;

    // A digest is final once MD5_finalize or MD5_digest is called; finalizing again keeps it.
    void MD5_init() override;
    void MD5_update(unsigned char const* data, size_t len) override;
    void MD5_finalize() override;
    void MD5_digest(MD5_Digest digest) override;

    // `bits` is 256, 384 or 512; anything else throws std::logic_error.
    void SHA2_init(int bits) override;
    void SHA2_update(unsigned char const* data, size_t len) override;
    void SHA2_finalize() override;
    std::string SHA2_digest() override;

    // `key_len` -1: the key is the NUL-terminated string at `key_data`.
    void RC4_init(unsigned char const* key_data, int key_len) override;
    // A null `out_data` means in place: the result replaces `in_data`.
    void RC4_process(unsigned char const* in_data, size_t len, unsigned char* out_data) override;
    void RC4_finalize() override;

    // Keys of 16 (AES-128) or 32 bytes (AES-256). In CBC mode `cbc_block` holds the
    // initialisation vector; it is read here and not written, since the chain is kept inside.
    // Without CBC every block is enciphered on its own (ECB) and `cbc_block` is not used.
    void rijndael_init(bool encrypt, unsigned char const* key_data, size_t key_len, bool cbc_mode,
                       unsigned char* cbc_block) override;
    // One block of rijndael_buf_size bytes; `out_data` may be `in_data`.
    void rijndael_process(unsigned char* in_data, unsigned char* out_data) override;
    void rijndael_finalize() override;

  private:
    // libqpdf makes one of these objects for every hash and every key, so the contexts are left
    // for the init calls to set up, and using one before its init throws std::logic_error.

    // A message that fits one block with its padding (nearly all libqpdf hashes: a key, a padded
    // password) is gathered in md5Block_ and compressed once at finalize; a longer one goes
    // through nettle's context from the update that makes it longer.
    static constexpr std::size_t kMd5OneBlockMessage = MD5_BLOCK_SIZE - 1 - 8;
    std::array<unsigned char, MD5_BLOCK_SIZE> md5Block_;
    std::size_t md5Gathered_ = 0;
    bool md5InContext_ = false;
    md5_ctx md5_;
    enum class HashState { kUnused, kOpen, kFinal };
    HashState md5State_ = HashState::kUnused;
    std::array<unsigned char, MD5_DIGEST_SIZE> md5Digest_;

    int sha2Bits_ = 0;
    HashState sha2State_ = HashState::kUnused;
    sha256_ctx sha256_;
    sha512_ctx sha512_;  // SHA-384 and SHA-512
    std::string sha2Digest_;

    Rc4 rc4_;

    bool aesEncrypt_ = true;
    bool aesCbc_ = false;
    std::size_t aesKeyBytes_ = 0;
    aes128_ctx aes128_;
    aes256_ctx aes256_;
    std::array<unsigned char, rijndael_buf_size> chain_;
};
