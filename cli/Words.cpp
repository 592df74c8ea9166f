#include "Words.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dacbench::cli::words {
namespace {

constexpr const char kBlanks[] = {' ', '\t', '\r', '\n', '\v', '\f'};

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (const char c : kBlanks)
        classes[static_cast<unsigned char>(c)] = kBlank;
    for (const char c : {'\'', '"', '\\'})
        classes[static_cast<unsigned char>(c)] = kSpecial;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

// What may stand in words taken as they are (Words::RestAsIs): neither a
// special character, nor a blank other than the space, nor the start of a
// comment or an option.
constexpr std::array<std::uint8_t, 256> MakeAsIs()
{
    std::array<std::uint8_t, 256> asIs{};
    for (auto &entry : asIs)
        entry = 1;
    for (const char c : kBlanks)
        asIs[static_cast<unsigned char>(c)] = c == ' ' ? 1 : 0;
    for (const char c : {'\'', '"', '\\', '#', '-'})
        asIs[static_cast<unsigned char>(c)] = 0;
    return asIs;
}
constexpr std::array<std::uint8_t, 256> kAsIs = MakeAsIs();

#if defined(__SSE2__)
// Whether all of the 16 characters at p may be taken as they are, as kAsIs
// says, compared sixteen at a time: a whole transfer's byte text is 197,000
// characters.
bool SixteenAsIs(const unsigned char *p)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // from <= c < from + count as unsigned bytes, with SSE2's signed compare.
    const auto within = [&c](char from, char count) {
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        return _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(c, _mm_set1_epi8(from)), flip),
                              _mm_set1_epi8(static_cast<char>(0x80 + count)));
    };
    const __m128i blankNotSpace = within('\t', 5); // \t \n \v \f \r
    const __m128i quoteOrComment = within('"', 2); // " #
    const __m128i single = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\'')),
                                        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')),
                                                     _mm_cmpeq_epi8(c, _mm_set1_epi8('\\'))));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(blankNotSpace, quoteOrComment), single)) ==
           0;
}
#endif

std::string Column(std::size_t at) { return "column " + std::to_string(at + 1); }

} // namespace

CharClass ClassOf(char c)
{
    return static_cast<CharClass>(kClasses[static_cast<unsigned char>(c)]);
}

bool LineWords::Next(Word &word)
{
    const std::size_t size = line_.size();
    while (at_ < size && ClassOf(line_[at_]) == kBlank)
        ++at_;
    if (at_ == size || line_[at_] == '#') {
        at_ = size;
        return false;
    }
    const std::size_t start = at_;
    while (at_ < size && ClassOf(line_[at_]) == kPlain)
        ++at_;
    if (at_ == size || ClassOf(line_[at_]) == kBlank) {
        word.text = word.raw = line_.substr(start, at_ - start);
        word.plain = word.stable = true;
        return true;
    }
    buffer_.assign(line_.substr(start, at_ - start));
    while (at_ < size && ClassOf(line_[at_]) != kBlank) {
        const char c = line_[at_];
        if (c == '\'') {
            const std::size_t close = line_.find('\'', at_ + 1);
            if (close == std::string_view::npos)
                Unbalanced(at_);
            buffer_.append(line_.substr(at_ + 1, close - at_ - 1));
            at_ = close + 1;
        } else if (c == '"') {
            const std::size_t open = at_++;
            for (;;) {
                if (at_ == size)
                    Unbalanced(open);
                char next = line_[at_++];
                if (next == '"')
                    break;
                if (next == '\\' && at_ < size && (line_[at_] == '"' || line_[at_] == '\\'))
                    next = line_[at_++];
                buffer_ += next;
            }
        } else if (c == '\\') {
            if (at_ + 1 == size)
                throw InputError({}, "the \\ at " + Column(at_) +
                                         " ends the line: nothing follows it to keep");
            buffer_ += line_[at_ + 1];
            at_ += 2;
        } else {
            buffer_ += c;
            ++at_;
        }
    }
    word.text = buffer_;
    word.raw = line_.substr(start, at_ - start);
    word.plain = word.stable = false;
    return true;
}

// One look at each character at most: after a look that found one that
// may not be taken as it is, none until the words read have passed it.
bool LineWords::RestAsIs(std::string_view &rest)
{
    if (notAsIs_ != std::string_view::npos && at_ <= notAsIs_)
        return false;
    // Sixteen, or eight, characters a step while they all may be taken.
    const auto *text = reinterpret_cast<const unsigned char *>(line_.data());
    const std::size_t size = line_.size();
    std::size_t at = at_;
#if defined(__SSE2__)
    while (at + 16 <= size && SixteenAsIs(text + at))
        at += 16;
#endif
    while (at + 8 <= size &&
           (kAsIs[text[at]] & kAsIs[text[at + 1]] & kAsIs[text[at + 2]] & kAsIs[text[at + 3]] &
            kAsIs[text[at + 4]] & kAsIs[text[at + 5]] & kAsIs[text[at + 6]] & kAsIs[text[at + 7]]))
        at += 8;
    while (at < size && kAsIs[text[at]])
        ++at;
    if (at < line_.size()) {
        notAsIs_ = at;
        return false;
    }
    rest = line_.substr(at_);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    rest.remove_suffix(rest.size() - (rest.find_last_not_of(' ') + 1));
    at_ = line_.size();
    return true;
}

void LineWords::Unbalanced(std::size_t at) const
{
    throw InputError({}, std::string("unbalanced quote: the ") + line_[at] + " at " + Column(at) +
                             " is never closed");
}

} // namespace dacbench::cli::words
