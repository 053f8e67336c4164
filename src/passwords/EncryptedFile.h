// Password files encrypted at rest: one OpenPGP message (binary, or ASCII-armoured when the name
// ends in ".asc") to the public keys of the user's GnuPG keyring, made and read through GPGME.
// Secret keys stay with gpg-agent, which asks for a passphrase itself. Nothing here starts GPGME
// unless a name or the settings ask for encryption, so clear files cost nothing more.
#pragma once

#include <memory>
#include <string>
#include <vector>

// True when `path` ends in ".gpg" or ".asc" (any letter case), also before the number of a kept
// previous file (".gpg.2").
bool NamesEncryptedFile(const std::string& path);
// True when the message at `path` is ASCII-armoured: its name ends in ".asc" (any case).
bool NamesArmouredFile(const std::string& path);
// `path` without its ".gpg" or ".asc" (and a kept number after it): the name that says whether
// the records inside are CSV or XML. Other paths come back as they are.
std::string ClearNameOf(const std::string& path);

// True when `bytes` start as an OpenPGP message for a public key does: an armour header, or a
// first packet that encrypts a session key (never the first byte of UTF-8 text).
bool LooksLikeOpenPgpMessage(const std::string& bytes);

// Overwrites a text that held passwords before it is freed.
void WipeText(std::string& text);

// Encrypts to a fixed set of public keys, looked up once.
class OpenPgpEncryptor {
  public:
    // Looks up every recipient (key id, fingerprint or e-mail address) in the keyring. nullptr
    // with `problem` set, naming the recipient and the reason, when one is not there, matches
    // no key that can encrypt, or its key is expired, revoked or disabled.
    static std::unique_ptr<OpenPgpEncryptor> For(const std::vector<std::string>& recipients,
                                                 std::string& problem);
    ~OpenPgpEncryptor();
    OpenPgpEncryptor(const OpenPgpEncryptor&) = delete;
    OpenPgpEncryptor& operator=(const OpenPgpEncryptor&) = delete;

    // One OpenPGP message holding `clear`, ASCII-armoured or binary; false with `reason` set.
    bool Encrypt(const std::string& clear, bool armoured, std::string& message,
                 std::string& reason);

  private:
    struct State;
    explicit OpenPgpEncryptor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decrypts one OpenPGP message with a secret key of the keyring. False with `reason` set as a
// clause ("no secret key here can decrypt it (it is encrypted to 0123ABCD...)").
bool DecryptOpenPgpMessage(const std::string& message, std::string& clear, std::string& reason);

// `bytes` of a file as the records they hold: decrypted in place when they are an OpenPGP
// message, unchanged otherwise. False with `reason` set as a clause for "Can't read <path>:
// <reason>." ("it can't be decrypted here: no secret key here can decrypt it").
bool DecryptIfEncrypted(std::string& bytes, std::string& reason);
