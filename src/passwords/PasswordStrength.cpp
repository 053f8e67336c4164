#include "passwords/PasswordStrength.h"

#include "passwords/PasswordGenerator.h"
#include "passwords/Pronounceable.h"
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

std::string DescribeStrength(const PasswordStrength& strength, bool aes256) {
    char text[256];
    std::snprintf(text, sizeof text, "%s%.1f bits (%.1f at the shortest length)",
                  strength.measured ? "about " : "", strength.bits, strength.shortestBits);
    std::string description = text;
    if (strength.shortestBits < RecommendedPasswordBits(aes256)) {
        std::snprintf(text, sizeof text,
                      "; weak: below the %.0f bits recommended for %s copies, which can be "
                      "attacked offline. Use longer passwords or a richer type.",
                      RecommendedPasswordBits(aes256), aes256 ? "AES-256" : "AES-128");
        description += text;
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
            what = "Pronounceable case-sensitive";
            break;
        case kMethodLettersDigitsSymbols:
            what = "Letters, digits and symbols";
            break;
        case kMethodLettersDigits:
            what = "Letters and digits";
            break;
        case kMethodCustomPattern:
            what = "Custom pattern " + generator.Pattern;
            break;
        default:
            what = "Pronounceable";
    }
    return what + ", " + std::to_string(generator.MinLength) + " to " +
           std::to_string(generator.MaxLength) +
           " characters: " + DescribeStrength(*strength, aes256);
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
    char text[128];
    std::snprintf(text, sizeof text,
                  "Weak passwords: %.0f bits at the shortest, %.0f recommended for %s",
                  std::floor(strength->shortestBits), recommended, aes256 ? "AES-256" : "AES-128");
    std::string advice = text;
    const auto stronger = StrongEnoughGenerator(generator, recommended);
    if (!stronger) {
        return advice + ".";
    }
    std::vector<std::string> changes;
    if (stronger->Method != generator.Method) {
        changes.push_back(words.method(stronger->Method));
    }
    changes.push_back(words.minimum + " " + std::to_string(stronger->MinLength));
    if (stronger->MaxLength != generator.MaxLength) {
        changes.push_back(words.maximum + " " + std::to_string(stronger->MaxLength));
    }
    advice += "; use";
    const char* before = " ";
    for (const auto& change : changes) {
        advice.append(before).append(change);
        before = words.separator.c_str();
    }
    return advice + ".";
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
