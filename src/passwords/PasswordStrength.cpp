#include "passwords/PasswordStrength.h"

#include "passwords/PasswordGenerator.h"
#include "passwords/Pronounceable.h"
#include "platform/Translation.h"
#include "settings/RunOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kDrawValues = 32768.0;

// Probability of each residue of a draw mod k.
std::vector<double> ResidueProbabilities(int k) {
    std::vector<double> probabilities(static_cast<std::size_t>(k));
    const int whole = 32768 / k;
    const int extra = 32768 % k;
    for (int r = 0; r < k; ++r) {
        probabilities[static_cast<std::size_t>(r)] = (whole + (r < extra ? 1 : 0)) / kDrawValues;
    }
    return probabilities;
}

double Entropy(const std::vector<double>& probabilities) {
    double bits = 0.0;
    for (double p : probabilities) {
        if (p > 0.0) {
            bits -= p * std::log2(p);
        }
    }
    return bits;
}

double AlphabetBits(int size) {
    return Entropy(ResidueProbabilities(size));
}

// A class chosen by a first draw mod `k`, the residues of each alphabet listed; the character
// sets are disjoint, so the entropy is that of the choice plus the mean entropy within it.
struct Choice {
    std::vector<int> residues;
    int alphabetSize;
};
double ChosenClassBits(int k, const std::vector<Choice>& choices) {
    const auto residue = ResidueProbabilities(k);
    std::vector<double> chosen;
    double within = 0.0;
    for (const auto& choice : choices) {
        double p = 0.0;
        for (int r : choice.residues) {
            p += residue[static_cast<std::size_t>(r)];
        }
        chosen.push_back(p);
        within += p * AlphabetBits(choice.alphabetSize);
    }
    return Entropy(chosen) + within;
}

// Collision entropy of pronounceable words by length, 5 to 10 letters, measured with
// MeasurePronounceableBits over 2^24 words per length from the system random source
// (`sealbatch-password-entropy 24 5 10`); each figure rests on 700 or more equal pairs, within
// about 0.05 bits. From length 6 on every letter adds 3.7 to 3.9 bits; longer words, beyond what
// a sample can measure, continue from length 10 by the mean step of lengths 7 to 10.
constexpr int kFirstMeasuredLength = 5;
constexpr std::array<double, 6> kPronounceableBits = {18.42, 22.36, 26.09, 29.83, 33.67, 37.45};
constexpr double kPronounceableBitsPerLetter = (37.45 - 22.36) / 4;

double PronounceableBits(int length) {
    const int last = kFirstMeasuredLength + static_cast<int>(kPronounceableBits.size()) - 1;
    if (length < kFirstMeasuredLength) {
        return kPronounceableBits.front() * length / kFirstMeasuredLength;
    }
    if (length <= last) {
        return kPronounceableBits[static_cast<std::size_t>(length - kFirstMeasuredLength)];
    }
    return kPronounceableBits.back() + (length - last) * kPronounceableBitsPerLetter;
}

// Entropy of a password of exactly `length` characters of `generator`'s method.
double BitsAtLength(const PasswordGeneratorSettings& generator, int length) {
    switch (generator.Method) {
        case kMethodLettersDigitsSymbols:
            return length * CharacterBits('A');
        case kMethodLettersDigits:
            return length * CharacterBits('N');
        case kMethodCustomPattern: {
            double bits = 0.0;
            for (int i = 0; i < length; ++i) {
                bits += CharacterBits(
                    generator.Pattern[static_cast<std::size_t>(i) % generator.Pattern.size()]);
            }
            return bits;
        }
        case kMethodPronounceableMixedCase:
            // Every letter's case is one more fair draw, independent of the word.
            return PronounceableBits(length) + length;
        default:
            return PronounceableBits(length);
    }
}

}  // namespace

double CharacterBits(char key) {
    switch (key) {
        case '9':
            return AlphabetBits(10);
        case 'L':
        case 'U':
            return AlphabetBits(26);
        case 'S':
            return AlphabetBits(31);
        case 'C':
            return ChosenClassBits(2, {{{0}, 26}, {{1}, 26}});
        case 'N':
            return ChosenClassBits(6, {{{0, 3}, 26}, {{1, 5}, 26}, {{2, 4}, 10}});
        default:
            return ChosenClassBits(8, {{{0, 4}, 26}, {{1, 6}, 26}, {{2, 5}, 10}, {{3, 7}, 31}});
    }
}

std::optional<PasswordStrength> StrengthOf(const PasswordGeneratorSettings& generator) {
    if (!PasswordLengthsAcceptable(generator) || generator.MinLength > generator.MaxLength ||
        generator.MaxLength > LongestPasswordFor(generator.Method)) {
        return std::nullopt;
    }
    const int lengths = generator.MaxLength - generator.MinLength + 1;
    const auto lengthProbability = ResidueProbabilities(lengths);
    PasswordStrength strength;
    strength.bits = Entropy(lengthProbability);
    for (int i = 0; i < lengths; ++i) {
        strength.bits += lengthProbability[static_cast<std::size_t>(i)] *
                         BitsAtLength(generator, generator.MinLength + i);
    }
    strength.shortestBits = BitsAtLength(generator, generator.MinLength);
    strength.measured = generator.Method != kMethodLettersDigitsSymbols &&
                        generator.Method != kMethodLettersDigits &&
                        generator.Method != kMethodCustomPattern;
    return strength;
}

namespace {

// `bits` with `decimals` places, always with a point (numbers never follow the locale).
std::string BitsText(double bits, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, bits);
    return text;
}

const char* CipherName(bool aes256) {
    return aes256 ? "AES-256" : "AES-128";
}

}  // namespace

std::string DescribeStrength(const PasswordStrength& strength, bool aes256) {
    // TRANSLATORS: {0} is a number of bits, {1} the bits of the shortest password.
    std::string description =
        FillIn(strength.measured ? Tr("about {0} bits ({1} at the shortest length)")
                                 : Tr("{0} bits ({1} at the shortest length)"),
               {BitsText(strength.bits, 1), BitsText(strength.shortestBits, 1)});
    if (strength.shortestBits < RecommendedPasswordBits(aes256)) {
        // TRANSLATORS: {0} is the strength as above, {1} the recommended bits, {2} the cipher
        // (AES-128 or AES-256).
        description =
            FillIn(Tr("{0}; weak: below the {1} bits recommended for {2} copies, which "
                      "can be attacked offline. Use longer passwords or a richer type."),
                   {description, BitsText(RecommendedPasswordBits(aes256), 0), CipherName(aes256)});
    }
    return description;
}

std::string DescribeGeneratorStrength(const PasswordGeneratorSettings& generator, bool aes256) {
    const auto strength = StrengthOf(generator);
    if (!strength) {
        return {};
    }
    std::string what;
    switch (generator.Method) {
        case kMethodPronounceableMixedCase:
            what = Tr("Pronounceable case-sensitive");
            break;
        case kMethodLettersDigitsSymbols:
            what = Tr("Letters, digits and symbols");
            break;
        case kMethodLettersDigits:
            what = Tr("Letters and digits");
            break;
        case kMethodCustomPattern:
            what = FillIn(Tr("Custom pattern {0}"), {generator.Pattern});
            break;
        default:
            what = Tr("Pronounceable");
    }
    // TRANSLATORS: {0} is the kind of passwords, {1} and {2} their shortest and longest length,
    // {3} their strength.
    return FillIn(Tr("{0}, {1} to {2} characters: {3}"),
                  {what, std::to_string(generator.MinLength), std::to_string(generator.MaxLength),
                   DescribeStrength(*strength, aes256)});
}

std::optional<PasswordGeneratorSettings> StrongEnoughGenerator(
    const PasswordGeneratorSettings& generator, double bits) {
    PasswordGeneratorSettings stronger = generator;
    for (const bool otherMethod : {false, true}) {
        if (otherMethod) {
            stronger.Method = kMethodLettersDigitsSymbols;
        }
        const int spread = std::max(generator.MaxLength - generator.MinLength, 0);
        for (int length = std::max(generator.MinLength, kMinimumPasswordLength);
             length <= LongestPasswordFor(stronger.Method); ++length) {
            stronger.MinLength = length;
            stronger.MaxLength = std::max(generator.MaxLength, length);
            if (stronger.MaxLength > LongestPasswordFor(stronger.Method)) {
                break;
            }
            if (const auto strength = StrengthOf(stronger);
                strength && strength->shortestBits >= bits) {
                if (stronger.MaxLength == length && generator.MaxLength < length) {
                    // keep the spread of lengths the settings had, within the method's longest
                    stronger.MaxLength =
                        std::min(length + spread, LongestPasswordFor(stronger.Method));
                }
                return stronger;
            }
        }
    }
    return std::nullopt;
}

const AdviceWords& CommandLineAdviceWords() {
    static const AdviceWords words{
        [](std::int32_t method) {
            return "--method " + std::string(MethodNames()[static_cast<std::size_t>(method)]);
        },
        "--min", "--max", " "};
    return words;
}

std::string StrengthAdvice(const PasswordGeneratorSettings& generator, bool aes256,
                           const AdviceWords& words) {
    const auto strength = StrengthOf(generator);
    const double recommended = RecommendedPasswordBits(aes256);
    if (!strength || strength->shortestBits >= recommended) {
        return {};
    }
    const std::string shortest = BitsText(std::floor(strength->shortestBits), 0);
    const std::string wanted = BitsText(recommended, 0);
    const auto stronger = StrongEnoughGenerator(generator, recommended);
    if (!stronger) {
        // TRANSLATORS: {0} is the bits of the shortest password, {1} the recommended bits, {2}
        // the cipher (AES-128 or AES-256).
        return FillIn(Tr("Weak passwords: {0} bits at the shortest, {1} recommended for {2}."),
                      {shortest, wanted, CipherName(aes256)});
    }
    std::vector<std::string> changes;
    if (stronger->Method != generator.Method) {
        changes.push_back(words.method(stronger->Method));
    }
    changes.push_back(words.minimum + " " + std::to_string(stronger->MinLength));
    if (stronger->MaxLength != generator.MaxLength) {
        changes.push_back(words.maximum + " " + std::to_string(stronger->MaxLength));
    }
    std::string use;
    for (const auto& change : changes) {
        use.append(use.empty() ? "" : words.separator).append(change);
    }
    // TRANSLATORS: {0} is the bits of the shortest password, {1} the recommended bits, {2} the
    // cipher (AES-128 or AES-256), {3} the changes of settings that make them strong enough.
    return FillIn(Tr("Weak passwords: {0} bits at the shortest, {1} recommended for {2}; use {3}."),
                  {shortest, wanted, CipherName(aes256), use});
}

std::optional<double> MeasurePronounceableBits(int length, std::int64_t samples) {
    // Words are kept as 64-bit hashes: among a few million words an accidental hash collision
    // has a chance of about 2^-20, far below the equal pairs counted.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(static_cast<std::size_t>(samples));
    std::string word;
    for (std::int64_t i = 0; i < samples; ++i) {
        GeneratePronounceable(length, length, word);
        hashes.push_back(std::hash<std::string>{}(word));
    }
    std::sort(hashes.begin(), hashes.end());
    double equalPairs = 0.0;
    for (std::size_t i = 0; i < hashes.size();) {
        std::size_t j = i;
        while (j < hashes.size() && hashes[j] == hashes[i]) {
            ++j;
        }
        const double run = static_cast<double>(j - i);
        equalPairs += run * (run - 1.0) / 2.0;
        i = j;
    }
    if (equalPairs == 0.0) {
        return std::nullopt;
    }
    const double n = static_cast<double>(samples);
    return -std::log2(equalPairs / (n * (n - 1.0) / 2.0));
}
