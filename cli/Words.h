// Splitting text into the parser's words (Parser.h says how a line is
// split): the process's arguments as they come, a script or prompt line as a
// shell splits it, and a many-valued argument's words joined again. For the
// parser's own files only.
#pragma once

#include "Command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dacbench::cli::words {

// One word, as the parser takes it.
struct Word {
    std::string_view text; // the word, its quotes and escapes taken away
    std::string_view raw;  // where it stands in its line, quotes and all; empty for an argument
    bool plain = false;    // text is raw itself: no quote or escape in it
    bool stable = false;   // text lasts as long as what the words are read from
};

class Words {
public:
    virtual ~Words() = default;
    /// The next word, valid until the next call; false after the last.
    virtual bool Next(Word &word) = 0;
    /// All the words left at once, as the text that holds them, when reading
    /// them one by one would give the same words: they hold no quote,
    /// escape, comment or option, and only spaces separate them. False, with
    /// nothing taken, otherwise.
    virtual bool RestAsIs(std::string_view &) { return false; }
};

// The process's arguments: the shell has made the words already.
class ArgumentWords : public Words {
public:
    explicit ArgumentWords(std::span<const std::string> arguments) : arguments_(arguments) {}
    bool Next(Word &word) override
    {
        if (next_ == arguments_.size())
            return false;
        word.text = arguments_[next_++];
        word.stable = true;
        return true;
    }

private:
    std::span<const std::string> arguments_;
    std::size_t next_ = 0;
};

// What a character is to a line's splitting: a blank ends a word; a quote or
// a \ is special.
enum CharClass : std::uint8_t { kPlain, kBlank, kSpecial };

CharClass ClassOf(char c);

// A line's words, one at a time, as Parser.h describes them.
class LineWords : public Words {
public:
    explicit LineWords(std::string_view line) : line_(line) {}

    bool Next(Word &word) override;

    // One look at each character at most: after a look that found one that
    // may not be taken as it is, none until the words read have passed it.
    bool RestAsIs(std::string_view &rest) override;

private:
    [[noreturn]] void Unbalanced(std::size_t at) const;

    std::string_view line_;
    std::size_t at_ = 0;
    std::string buffer_;
    std::size_t notAsIs_ = std::string_view::npos; // found not to be taken as it is
};

// The values of a many-valued argument, joined by blanks. While they stand in
// one line separated by blanks only, as nearly all byte text does, the text
// is that stretch of the line, taken in one piece at the end.
class Joined {
public:
    void Add(const Word &word)
    {
        if (count_++ == 0) {
            if (word.plain)
                stretch_ = word.raw;
            else
                Own(word.text);
            return;
        }
        if (!owned_ && word.plain &&
            OnlySpaces(stretch_.data() + stretch_.size(), word.raw.data())) {
            stretch_ = std::string_view(
                stretch_.data(),
                static_cast<std::size_t>(word.raw.data() - stretch_.data()) + word.raw.size());
            return;
        }
        if (!owned_)
            Own(stretch_);
        text_ += ' ';
        text_ += word.text;
    }

    /// Words taken at once (Words::RestAsIs).
    void AddRest(std::string_view rest)
    {
        if (rest.empty())
            return;
        Word word;
        word.text = word.raw = rest;
        word.plain = word.stable = true;
        Add(word);
    }

    bool Empty() const { return count_ == 0; }
    /// The text, as `name`'s value in `parsed`.
    void StoreIn(Parsed &parsed, std::string_view name)
    {
        if (owned_)
            parsed.Keep(name, std::move(text_));
        else
            parsed.Set(name, stretch_);
    }

private:
    static bool OnlySpaces(const char *from, const char *to)
    {
        return from <= to && std::all_of(from, to, [](char c) { return c == ' '; });
    }
    void Own(std::string_view text)
    {
        text_.assign(text);
        owned_ = true;
    }

    std::size_t count_ = 0;
    std::string_view stretch_;
    std::string text_;
    bool owned_ = false;
};

} // namespace dacbench::cli::words
