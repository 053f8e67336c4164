/*
 * Recognises encrypted password-file names and OpenPGP messages, and encrypts and decrypts them
 * through GPGME. Every GPGME use goes through NewContext, which starts the library once per
 * process through StartGpgme. Contexts and data buffers are held in unique_ptrs whose deleters
 * release them. OpenPgpEncryptor::For looks up each recipient's key once with FindKey and keeps
 * the keys, ended by nullptr, beside its own context for every later Encrypt. Decrypting makes a
 * fresh context for each message, and result buffers are taken with TakeBytes, which zeroes
 * GPGME's copy before freeing it.
 */
#include "passwords/EncryptedFile.h"

#include "platform/Translation.h"

#include <gpgme.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kArmourHeader = "-----BEGIN PGP MESSAGE-----";

// Compares only the last tail.size() bytes, ignoring ASCII case; a text shorter than the tail
// never matches.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           ::strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

// `path` without a kept number (".3") at its end.
std::string_view WithoutKeptNumber(std::string_view path) {
    // Example: for "pw.gpg.3" the last '.' or '/' is the dot before "3", which is all digits, so
    // "pw.gpg" comes back. For "dir.2/pw" the last match is '/', and for "pw." nothing follows the
    // dot, so both come back whole.
    const auto dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.' || dot + 1 == path.size() ||
        !std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return path;
    }
    return path.substr(0, dot);
}

// GPGME wants its version checked once before anything else.
bool StartGpgme() {
    // A function-local static runs the lambda once, on the first call, and the language makes that
    // start-up thread-safe; a failed start stays failed for the rest of the process.
    static const bool started = [] {
        // With nullptr, gpgme_check_version only initialises the library and returns its version,
        // or nullptr when it cannot start.
        if (gpgme_check_version(nullptr) == nullptr) {
            return false;
        }
        // GPGME is given the program's current LC_CTYPE; passing nullptr to setlocale reads the
        // locale without changing it.
        gpgme_set_locale(nullptr, LC_CTYPE, std::setlocale(LC_CTYPE, nullptr));
        // Success needs a usable OpenPGP engine; otherwise every later NewContext reports that
        // GnuPG is not installed or too old.
        return gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP) == GPG_ERR_NO_ERROR;
    }();
    return started;
}

std::string ErrorText(gpgme_error_t error) {
    // gpgme_strerror_r writes into the zeroed buffer and truncates to fit, so the string is built
    // up to its NUL.
    char text[256] = {};
    gpgme_strerror_r(error, text, sizeof text);
    return text;
}

struct ContextDeleter {
    void operator()(gpgme_ctx_t context) const { gpgme_release(context); }
};
using Context = std::unique_ptr<gpgme_context, ContextDeleter>;

struct DataDeleter {
    void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
using Data = std::unique_ptr<gpgme_data, DataDeleter>;

// Returns a fresh OpenPGP context, or nullptr with `reason` set: the translated text when GPGME
// did not start, and GPGME's own error text when gpgme_new fails.
Context NewContext(std::string& reason) {
    if (!StartGpgme()) {
        reason = Tr("GnuPG (gpg) is not installed or too old");
        return nullptr;
    }
    gpgme_ctx_t context = nullptr;
    if (const gpgme_error_t error = gpgme_new(&context); error != GPG_ERR_NO_ERROR) {
        reason = ErrorText(error);
        return nullptr;
    }
    gpgme_set_protocol(context, GPGME_PROTOCOL_OpenPGP);
    return Context(context);
}

// GPGME's view of `bytes` (no copy: `bytes` must outlive `input`) and an empty `output` for the
// operation's result; false with `reason` naming what failed. Encrypting takes text and makes a
// message, decrypting the other way round.
bool InputAndOutput(const std::string& bytes, bool encrypting, Data& input, Data& output,
                    std::string& reason) {
    gpgme_data_t in = nullptr;
    if (gpgme_data_new_from_mem(&in, bytes.data(), bytes.size(), 0) != GPG_ERR_NO_ERROR) {
        reason = encrypting ? Tr("GPGME could not take the text")
                            : Tr("GPGME could not take the message");
        return false;
    }
    // From here `input` owns the buffer, so a failure at the output step still releases it when
    // the caller's Data goes out of scope.
    input.reset(in);
    gpgme_data_t out = nullptr;
    if (gpgme_data_new(&out) != GPG_ERR_NO_ERROR) {
        reason = encrypting ? Tr("GPGME could not make room for the message")
                            : Tr("GPGME could not make room for the text");
        return false;
    }
    output.reset(out);
    return true;
}

// Takes what `data` holds, wiping GPGME's copy.
std::string TakeBytes(Data data) {
    std::size_t size = 0;
    // release() hands the data object to GPGME, which frees it and returns its memory for this
    // function to own. A null result gives an empty string.
    char* bytes = gpgme_data_release_and_get_mem(data.release(), &size);
    std::string taken(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
    if (bytes != nullptr) {
        ::explicit_bzero(bytes, size);
        gpgme_free(bytes);
    }
    return taken;
}

// Why `key` cannot take a message, or empty.
std::string KeyProblem(gpgme_key_t key) {
    // The checks run in this order, so a key that is both revoked and expired is reported as
    // revoked.
    if (key->revoked) {
        return Tr("its key is revoked");
    }
    if (key->expired) {
        return Tr("its key has expired");
    }
    if (key->disabled) {
        return Tr("its key is disabled");
    }
    if (key->invalid) {
        return Tr("its key is not valid");
    }
    if (!key->can_encrypt) {
        return Tr("its key has no subkey that can encrypt (expired, revoked or for signing only)");
    }
    return {};
}

// The usable key of `recipient`, or nullptr with `problem` naming it and the reason.
gpgme_key_t FindKey(gpgme_ctx_t context, const std::string& recipient, std::string& problem) {
    // Refused before GPGME is asked, because an empty pattern would list every key in the keyring.
    if (recipient.empty()) {
        problem = Tr("An empty recipient names no key.");
        return nullptr;
    }
    // With secret_only 0, the public keys matching the pattern are listed.
    if (const gpgme_error_t error = gpgme_op_keylist_start(context, recipient.c_str(), 0);
        error != GPG_ERR_NO_ERROR) {
        // TRANSLATORS: {0} is the recipient as named, {1} GnuPG's reason.
        problem = FillIn(Tr("Can't look up the recipient \"{0}\" in the keyring: {1}."),
                         {recipient, ErrorText(error)});
        return nullptr;
    }
    gpgme_key_t found = nullptr;
    std::string firstProblem;
    gpgme_key_t key = nullptr;
    // Every matching key is visited until the listing ends. The first usable key keeps its
    // reference, and every other key is unreferenced. firstProblem holds the reason of the first
    // key after it that was turned down; a later usable key adds only an empty reason.
    while (gpgme_op_keylist_next(context, &key) == GPG_ERR_NO_ERROR) {
        const std::string keyProblem = KeyProblem(key);
        if (found == nullptr && keyProblem.empty()) {
            found = key;
            continue;
        }
        if (firstProblem.empty()) {
            firstProblem = keyProblem;
        }
        gpgme_key_unref(key);
    }
    gpgme_op_keylist_end(context);
    // When no key was listed at all, firstProblem is still empty and the message says the keyring
    // holds no public key for the recipient.
    if (found == nullptr) {
        // TRANSLATORS: {0} is the recipient as named, {1} why its key can't be used.
        problem = FillIn(Tr("Can't encrypt to the recipient \"{0}\": {1}."),
                         {recipient, firstProblem.empty()
                                         ? std::string(Tr("the keyring holds no public key for it"))
                                         : firstProblem});
    }
    // The caller owns the returned reference and must unref it; OpenPgpEncryptor::State does this
    // in its destructor.
    return found;
}

}  // namespace

bool NamesEncryptedFile(const std::string& path) {
    // Example: "Pw.GPG.2" loses ".2" and then ends in ".GPG", so it names an encrypted file.
    const std::string_view name = WithoutKeptNumber(path);
    return EndsWithNoCase(name, ".gpg") || EndsWithNoCase(name, ".asc");
}

bool NamesArmouredFile(const std::string& path) {
    return EndsWithNoCase(WithoutKeptNumber(path), ".asc");
}

std::string ClearNameOf(const std::string& path) {
    if (!NamesEncryptedFile(path)) {
        return path;
    }
    const std::string_view name = WithoutKeptNumber(path);
    // Both endings are four bytes, so dropping four removes either one: "pw.xml.asc.1" gives
    // "pw.xml".
    return std::string(name.substr(0, name.size() - 4));
}

bool LooksLikeOpenPgpMessage(const std::string& bytes) {
    // Position 0 never throws, even for empty bytes, and a text shorter than the header compares
    // unequal.
    if (bytes.compare(0, kArmourHeader.size(), kArmourHeader) == 0) {
        return true;
    }
    if (bytes.empty()) {
        return false;
    }
    // A public-key encrypted session key packet (tag 1) in the old or new packet format, or a
    // symmetric one (tag 3) in the old format; all are bytes UTF-8 never starts a text with.
    const auto first = static_cast<unsigned char>(bytes[0]);
    return (first >= 0x84 && first <= 0x87) || (first >= 0x8C && first <= 0x8F) || first == 0xC1;
}

void WipeText(std::string& text) {
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

// Owns the context and one reference to each recipient key; the trailing nullptr is skipped when
// the keys are released.
struct OpenPgpEncryptor::State {
    Context context;
    std::vector<gpgme_key_t> keys;  // ended by nullptr, as GPGME wants them

    ~State() {
        for (gpgme_key_t key : keys) {
            if (key != nullptr) {
                gpgme_key_unref(key);
            }
        }
    }
};

OpenPgpEncryptor::OpenPgpEncryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}

OpenPgpEncryptor::~OpenPgpEncryptor() = default;

// Every recipient must resolve. The first one that does not ends the lookup with FindKey's
// problem, and the keys found so far are released along with `state`.
std::unique_ptr<OpenPgpEncryptor> OpenPgpEncryptor::For(const std::vector<std::string>& recipients,
                                                        std::string& problem) {
    if (recipients.empty()) {
        problem = Tr("No recipient was named to encrypt the password file to.");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    std::string reason;
    state->context = NewContext(reason);
    if (state->context == nullptr) {
        problem = FillIn(Tr("Can't encrypt the password file: {0}."), {reason});
        return nullptr;
    }
    for (const auto& recipient : recipients) {
        gpgme_key_t key = FindKey(state->context.get(), recipient, problem);
        if (key == nullptr) {
            return nullptr;
        }
        state->keys.push_back(key);
    }
    // gpgme_op_encrypt reads the array up to this nullptr.
    state->keys.push_back(nullptr);
    return std::unique_ptr<OpenPgpEncryptor>(new OpenPgpEncryptor(std::move(state)));
}

bool OpenPgpEncryptor::Encrypt(const std::string& clear, bool armoured, std::string& message,
                               std::string& reason) {
    // Armour is a setting of the shared context, so it is set again on each call.
    gpgme_set_armor(state_->context.get(), armoured ? 1 : 0);
    // No copy of the clear text is made.
    Data input;
    Data output;
    if (!InputAndOutput(clear, true, input, output, reason)) {
        return false;
    }
    // The user named these keys, so they are taken without a trust signature in the keyring;
    // expired, revoked and disabled keys were refused when they were looked up.
    const gpgme_error_t error =
        gpgme_op_encrypt(state_->context.get(), state_->keys.data(), GPGME_ENCRYPT_ALWAYS_TRUST,
                         input.get(), output.get());
    if (error != GPG_ERR_NO_ERROR) {
        reason = ErrorText(error);
        // Only the first invalid recipient is named, with its fingerprint and GPGME's reason.
        if (const gpgme_encrypt_result_t result = gpgme_op_encrypt_result(state_->context.get());
            result != nullptr && result->invalid_recipients != nullptr) {
            // TRANSLATORS: {0} is GnuPG's reason, {1} a key's fingerprint, {2} why it failed.
            reason =
                FillIn(Tr("{0} (key {1}: {2})"), {reason, result->invalid_recipients->fpr,
                                                  ErrorText(result->invalid_recipients->reason)});
        }
        return false;
    }
    // `message` is set only on success and is left as it was on failure.
    message = TakeBytes(std::move(output));
    return true;
}

bool DecryptOpenPgpMessage(const std::string& message, std::string& clear, std::string& reason) {
    Context context = NewContext(reason);
    if (context == nullptr) {
        return false;
    }
    Data input;
    Data output;
    if (!InputAndOutput(message, false, input, output, reason)) {
        return false;
    }
    const gpgme_error_t error = gpgme_op_decrypt(context.get(), input.get(), output.get());
    if (error == GPG_ERR_NO_ERROR) {
        clear = TakeBytes(std::move(output));
        return true;
    }
    // Even when decrypting fails, the result can list the key ids the message was made for; they
    // are joined with ", " for the reason.
    std::string keys;
    if (const gpgme_decrypt_result_t result = gpgme_op_decrypt_result(context.get())) {
        for (gpgme_recipient_t recipient = result->recipients; recipient != nullptr;
             recipient = recipient->next) {
            keys += (keys.empty() ? "" : ", ") + std::string(recipient->keyid);
        }
    }
    // gpgme_err_code drops the error source, so the code can be compared against the plain codes.
    if (gpgme_err_code(error) == GPG_ERR_NO_SECKEY) {
        reason = Tr("no secret key here can decrypt it");
    } else if (gpgme_err_code(error) == GPG_ERR_CANCELED) {
        reason = Tr("the passphrase was not given");
    } else {
        reason = ErrorText(error);
    }
    if (!keys.empty()) {
        // TRANSLATORS: {0} is why it can't be decrypted, {1} the key ids it is encrypted to.
        reason = FillIn(Tr("{0} (it is encrypted to {1})"), {reason, keys});
    }
    return false;
}

bool DecryptIfEncrypted(std::string& bytes, std::string& reason) {
    // Bytes that do not look like a message are taken as records already and are returned
    // untouched.
    if (!LooksLikeOpenPgpMessage(bytes)) {
        return true;
    }
    std::string clear;
    if (std::string why; !DecryptOpenPgpMessage(bytes, clear, why)) {
        reason = FillIn(Tr("it can't be decrypted here: {0}"), {why});
        return false;
    }
    // Reached only after decryption succeeded, so on failure `bytes` still holds the message as
    // read.
    WipeText(bytes);
    bytes = std::move(clear);
    return true;
}
