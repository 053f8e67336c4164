// The crypto libqpdf uses for the host's documents: LeanCrypto, whose key set-ups cost a fraction
// of the stock provider's (securing and reading back a small document sets up some eighty keys).
#pragma once

#include <cstdint>

namespace host {

// Makes every later QPDFCryptoProvider::getImpl() of this process hand out LeanCrypto, unless
// the environment has SEALBATCH_CRYPTO=stock (for benchmarks that compare the two). Called when
// the host's tables are built.
void UseLeanCrypto();

// Whether getImpl() hands out LeanCrypto now.
bool LeanCryptoInUse();

// How many LeanCrypto objects getImpl() has handed out on the calling thread, libqpdf's own calls
// included.
std::uint64_t LeanCryptoHandedOut();

}  // namespace host
