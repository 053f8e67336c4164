#include "platform/LeanCrypto.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// One step of the key schedule: the state entry at `i` moves to where `j` lands.
inline void ScheduleStep(std::array<std::uint8_t, 256>& state, std::size_t i, std::uint8_t& j,
                         unsigned char keyByte) {
    const std::uint8_t entry = state[i];
    j = static_cast<std::uint8_t>(j + entry + keyByte);
    state[i] = state[j];
    state[j] = entry;
}

// The key schedule for keys of `Length` bytes, unrolled over one pass of the key, so that the
// key index is a constant and no counter has to wrap: a third less time per key.
template <std::size_t Length>
void ScheduleKey(std::array<std::uint8_t, 256>& state, const unsigned char* key) {
    std::uint8_t j = 0;
    std::size_t i = 0;
    for (; i + Length <= state.size(); i += Length) {
#pragma GCC unroll 16
        for (std::size_t k = 0; k < Length; ++k) {
            ScheduleStep(state, i + k, j, key[k]);
        }
    }
    for (std::size_t k = 0; i < state.size(); ++i, ++k) {
        ScheduleStep(state, i, j, key[k]);
    }
}

}  // namespace

void Rc4::SetKey(const unsigned char* key, std::size_t length) {
    if (length == 0 || length > state_.size()) {
        throw std::invalid_argument("RC4 keys are 1 to 256 bytes long, not " +
                                    std::to_string(length));
    }
    std::iota(state_.begin(), state_.end(), std::uint8_t{0});
    // The lengths libqpdf uses: 16 bytes for 128-bit keys (passwords and objects alike), 5 and
    // 10 for 40-bit keys and their object keys.
    switch (length) {
        case 16:
            ScheduleKey<16>(state_, key);
            break;
        case 5:
            ScheduleKey<5>(state_, key);
            break;
        case 10:
            ScheduleKey<10>(state_, key);
            break;
        default: {
            std::uint8_t j = 0;
            std::size_t k = 0;
            for (std::size_t i = 0; i < state_.size(); ++i) {
                ScheduleStep(state_, i, j, key[k]);
                // Wrapping instead of `k % length`: the division was most of the cost of a key.
                if (++k == length) {
                    k = 0;
                }
            }
        }
    }
    i_ = 0;
    j_ = 0;
    keyed_ = true;
}

void Rc4::Process(const unsigned char* in, std::size_t length, unsigned char* out) {
    if (!keyed_) {
        throw std::logic_error("RC4 used before a key was set");
    }
    std::uint8_t i = i_;
    std::uint8_t j = j_;
    for (std::size_t n = 0; n < length; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state_[i]);
        std::swap(state_[i], state_[j]);
        out[n] = static_cast<unsigned char>(
            in[n] ^ state_[static_cast<std::uint8_t>(state_[i] + state_[j])]);
    }
    i_ = i;
    j_ = j;
}

void FillWithSystemRandom(unsigned char* data, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::getrandom(data + filled, length - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "the system random generator failed");
        }
    }
}

namespace {

// Blocks let go on this thread, for the next ones it makes. Trivially destructible, so that a
// block let go while the thread's other objects are destroyed still finds it; `closed` then sends
// the block back to the allocator.
struct FreeBlocks {
    static constexpr std::size_t kKept = 8;
    std::array<void*, kKept> blocks;
    std::size_t count;
    bool closed;
};

// Hands the blocks of one type (make's objects with their shared count) out again; each type has
// its own list, so that no block goes to an object of another size.
template <typename T>
class RecyclingAllocator {
  public:
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    RecyclingAllocator() = default;
    template <typename U>
    explicit RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        // Returns the kept blocks to the allocator when the thread ends.
        struct Release {
            ~Release() {
                for (std::size_t i = 0; i < free_.count; ++i) {
                    ::operator delete(free_.blocks[i]);
                }
                free_.count = 0;
                free_.closed = true;
            }
        };
        static thread_local Release release;
        if (n == 1 && free_.count > 0) {
            return static_cast<T*>(free_.blocks[--free_.count]);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n == 1 && !free_.closed && free_.count < FreeBlocks::kKept) {
            free_.blocks[free_.count++] = block;
            return;
        }
        ::operator delete(block);
    }
    template <typename U>
    bool operator==(const RecyclingAllocator<U>&) const noexcept {
        return true;
    }

  private:
    static thread_local FreeBlocks free_;
};

template <typename T>
thread_local FreeBlocks RecyclingAllocator<T>::free_{};

// System random bytes not yet handed out, per thread; a byte handed out is cleared here.
struct RandomReserve {
    std::array<unsigned char, 512> bytes;
    std::size_t left = 0;  // the last `left` bytes of `bytes`
};
thread_local RandomReserve t_random;

}  // namespace

// Defaulted here, not in the class: a constructor the class declares only is user-provided, so
// that making an object does not clear it first.
LeanCrypto::LeanCrypto() noexcept = default;

std::shared_ptr<QPDFCryptoImpl> LeanCrypto::Make() {
    return std::allocate_shared<LeanCrypto>(RecyclingAllocator<LeanCrypto>());
}

void LeanCrypto::provideRandomData(unsigned char* data, size_t len) {
    RandomReserve& reserve = t_random;
    if (len > reserve.bytes.size() / 4) {
        FillWithSystemRandom(data, len);
        return;
    }
    if (len > reserve.left) {
        FillWithSystemRandom(reserve.bytes.data(), reserve.bytes.size());
        reserve.left = reserve.bytes.size();
    }
    unsigned char* from = reserve.bytes.data() + reserve.bytes.size() - reserve.left;
    std::memcpy(data, from, len);
    std::memset(from, 0, len);
    reserve.left -= len;
}

void LeanCrypto::MD5_init() {
    md5Gathered_ = 0;
    md5InContext_ = false;
    md5State_ = HashState::kOpen;
}

void LeanCrypto::MD5_update(unsigned char const* data, size_t len) {
    if (md5State_ != HashState::kOpen) {
        throw std::logic_error("MD5 updated outside MD5_init and MD5_finalize");
    }
    if (md5InContext_) {
        md5_update(&md5_, len, data);
    } else if (md5Gathered_ + len <= kMd5OneBlockMessage) {
        if (len > 0) {
            std::memcpy(md5Block_.data() + md5Gathered_, data, len);
            md5Gathered_ += len;
        }
    } else {
        md5_init(&md5_);
        md5_update(&md5_, md5Gathered_, md5Block_.data());
        md5_update(&md5_, len, data);
        md5InContext_ = true;
    }
}

void LeanCrypto::MD5_finalize() {
    if (md5State_ != HashState::kOpen) {
        return;
    }
    md5State_ = HashState::kFinal;
    if (md5InContext_) {
        md5_digest(&md5_, md5Digest_.size(), md5Digest_.data());
        return;
    }
    // RFC 1321 padding within the one block: 0x80, zeros, the length in bits (little-endian).
    unsigned char* block = md5Block_.data();
    block[md5Gathered_] = 0x80;
    std::memset(block + md5Gathered_ + 1, 0, kMd5OneBlockMessage - md5Gathered_);
    std::uint64_t bits = std::uint64_t{md5Gathered_} * 8;
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block + kMd5OneBlockMessage + 1, &bits, sizeof bits);
        nettle_md5_compress(state, block);
        std::memcpy(md5Digest_.data(), state, md5Digest_.size());
    } else {
        for (std::size_t i = kMd5OneBlockMessage + 1; i < md5Block_.size(); ++i, bits >>= 8) {
            block[i] = static_cast<unsigned char>(bits & 0xFF);
        }
        nettle_md5_compress(state, block);
        for (std::size_t word = 0; word < 4; ++word) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
                md5Digest_[4 * word + byte] =
                    static_cast<unsigned char>((state[word] >> (8 * byte)) & 0xFF);
            }
        }
    }
}

void LeanCrypto::MD5_digest(MD5_Digest digest) {
    MD5_finalize();
    if (md5State_ != HashState::kFinal) {
        throw std::logic_error("MD5 digest asked for before MD5_init");
    }
    std::memcpy(digest, md5Digest_.data(), md5Digest_.size());
}

void LeanCrypto::SHA2_init(int bits) {
    switch (bits) {
        case 256:
            sha256_init(&sha256_);
            break;
        case 384:
            sha384_init(&sha512_);
            break;
        case 512:
            sha512_init(&sha512_);
            break;
        default:
            throw std::logic_error("SHA-2 with " + std::to_string(bits) +
                                   " bits: only 256, 384 and 512 are known");
    }
    sha2Bits_ = bits;
    sha2State_ = HashState::kOpen;
}

void LeanCrypto::SHA2_update(unsigned char const* data, size_t len) {
    if (sha2State_ != HashState::kOpen) {
        throw std::logic_error("SHA-2 updated outside SHA2_init and SHA2_finalize");
    }
    if (sha2Bits_ == 256) {
        sha256_update(&sha256_, len, data);
    } else {
        sha512_update(&sha512_, len, data);
    }
}

void LeanCrypto::SHA2_finalize() {
    if (sha2State_ != HashState::kOpen) {
        return;
    }
    sha2State_ = HashState::kFinal;
    sha2Digest_.assign(static_cast<std::size_t>(sha2Bits_ / 8), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(sha2Digest_.data());
    if (sha2Bits_ == 256) {
        sha256_digest(&sha256_, sha2Digest_.size(), out);
    } else if (sha2Bits_ == 384) {
        sha384_digest(&sha512_, sha2Digest_.size(), out);
    } else {
        sha512_digest(&sha512_, sha2Digest_.size(), out);
    }
}

std::string LeanCrypto::SHA2_digest() {
    SHA2_finalize();
    return sha2Digest_;
}

void LeanCrypto::RC4_init(unsigned char const* key_data, int key_len) {
    const std::size_t length = key_len == -1 ? std::strlen(reinterpret_cast<const char*>(key_data))
                                             : static_cast<std::size_t>(key_len < 0 ? 0 : key_len);
    rc4_.SetKey(key_data, length);
}

void LeanCrypto::RC4_process(unsigned char const* in_data, size_t len, unsigned char* out_data) {
    // The interface hands in-place data through its const input.
    rc4_.Process(in_data, len,
                 out_data != nullptr ? out_data : const_cast<unsigned char*>(in_data));
}

void LeanCrypto::RC4_finalize() {}

void LeanCrypto::rijndael_init(bool encrypt, unsigned char const* key_data, size_t key_len,
                               bool cbc_mode, unsigned char* cbc_block) {
    if (key_len == AES128_KEY_SIZE) {
        if (encrypt) {
            aes128_set_encrypt_key(&aes128_, key_data);
        } else {
            aes128_set_decrypt_key(&aes128_, key_data);
        }
    } else if (key_len == AES256_KEY_SIZE) {
        if (encrypt) {
            aes256_set_encrypt_key(&aes256_, key_data);
        } else {
            aes256_set_decrypt_key(&aes256_, key_data);
        }
    } else {
        throw std::invalid_argument("AES keys are 16 or 32 bytes long, not " +
                                    std::to_string(key_len));
    }
    aesKeyBytes_ = key_len;
    aesEncrypt_ = encrypt;
    aesCbc_ = cbc_mode;
    if (cbc_mode) {
        std::memcpy(chain_.data(), cbc_block, chain_.size());
    }
}

void LeanCrypto::rijndael_process(unsigned char* in_data, unsigned char* out_data) {
    if (aesKeyBytes_ == 0) {
        throw std::logic_error("AES used before rijndael_init");
    }
    std::array<unsigned char, rijndael_buf_size> block;
    std::memcpy(block.data(), in_data, block.size());
    const auto cipher = [this](unsigned char* out, const unsigned char* in) {
        if (aesKeyBytes_ == AES128_KEY_SIZE) {
            (aesEncrypt_ ? aes128_encrypt : aes128_decrypt)(&aes128_, rijndael_buf_size, out, in);
        } else {
            (aesEncrypt_ ? aes256_encrypt : aes256_decrypt)(&aes256_, rijndael_buf_size, out, in);
        }
    };
    if (!aesCbc_) {
        cipher(out_data, block.data());
    } else if (aesEncrypt_) {
        for (std::size_t n = 0; n < block.size(); ++n) {
            block[n] ^= chain_[n];
        }
        cipher(out_data, block.data());
        std::memcpy(chain_.data(), out_data, chain_.size());
    } else {
        cipher(out_data, block.data());
        for (std::size_t n = 0; n < block.size(); ++n) {
            out_data[n] ^= chain_[n];
        }
        chain_ = block;  // the cipher text just read chains to the next block
    }
}

void LeanCrypto::rijndael_finalize() {}
