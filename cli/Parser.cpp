#include "Parser.h"

#include <algorithm>
#include <array>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dacctl {
namespace {

const Option kHelp = {.name = "--help",
                      .description = "this help; after a command, the command's",
                      .shortName = "-h"};

// ---- words ------------------------------------------------------------------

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

enum CharClass : std::uint8_t { kPlain, kBlank, kSpecial };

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

CharClass ClassOf(char c)
{
    return static_cast<CharClass>(kClasses[static_cast<unsigned char>(c)]);
}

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

// A line's words, one at a time, as the header describes them.
class LineWords : public Words {
public:
    explicit LineWords(std::string_view line) : line_(line) {}

    bool Next(Word &word) override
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
    bool RestAsIs(std::string_view &rest) override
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
        while (at + 8 <= size && (kAsIs[text[at]] & kAsIs[text[at + 1]] & kAsIs[text[at + 2]] &
                                  kAsIs[text[at + 3]] & kAsIs[text[at + 4]] & kAsIs[text[at + 5]] &
                                  kAsIs[text[at + 6]] & kAsIs[text[at + 7]]))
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

private:
    [[noreturn]] void Unbalanced(std::size_t at) const
    {
        throw InputError({}, std::string("unbalanced quote: the ") + line_[at] + " at " +
                                 Column(at) + " is never closed");
    }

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

// ---- finding commands and options ---------------------------------------------

std::size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name closest to `word`, if one is close enough to be what was meant:
// two edits at most, or `word` the start of it.
std::string Closest(std::string_view word, const std::vector<std::string_view> &names)
{
    std::string_view best;
    std::size_t bestDistance = 3;
    for (const std::string_view name : names) {
        const std::size_t distance =
            word.size() >= 2 && name.starts_with(word) ? 1 : Distance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return std::string(best);
}

// "a, b and c", or with `last` "or": "a, b or c"
std::string Listed(const std::vector<std::string_view> &names, const char *last = " and ")
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + std::string(names[i]);
    return text;
}

std::string Unknown(const char *what, std::string_view word,
                    const std::vector<std::string_view> &names)
{
    std::string message = std::string("unknown ") + what + " '" + std::string(word) + "'";
    if (const std::string closest = Closest(word, names); !closest.empty())
        message += " (did you mean " + closest + "?)";
    return message + "; the " + what + "s are " + Listed(names);
}

std::vector<const Command *> CommandsOf(const Grammar &grammar, const Command *parent)
{
    std::vector<const Command *> commands;
    if (parent != nullptr) {
        for (const Command &command : parent->subcommands)
            commands.push_back(&command);
        return commands;
    }
    for (const std::span<const Command> set : grammar.commands)
        for (const Command &command : set)
            commands.push_back(&command);
    return commands;
}

// The options a word may name where `command` is chosen (none: before any).
std::vector<const Option *> OptionsOf(const Grammar &grammar, const Command *command)
{
    std::vector<const Option *> options;
    if (command != nullptr)
        for (const Option &option : command->options)
            options.push_back(&option);
    for (const Option &option : grammar.options)
        options.push_back(&option);
    options.push_back(&kHelp);
    return options;
}

bool Names(const Option &option, std::string_view name)
{
    return name == option.name || (option.shortName != nullptr && name == option.shortName);
}

// "--name", "-v": an option; "-", "-5", "-$FF": an argument.
bool IsOptionWord(std::string_view text)
{
    if (text.size() < 2 || text[0] != '-')
        return false;
    const auto second = static_cast<unsigned char>(text[1]);
    return second == '-' || (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z');
}

std::string Place(std::string_view path, std::string_view name)
{
    return path.empty() ? std::string(name) : std::string(path) + " " + std::string(name);
}

// ---- usage --------------------------------------------------------------------

std::string OptionUsage(const Option &option)
{
    return option.placeholder ? std::string(option.name) + " " + option.placeholder
                              : std::string(option.name);
}

// "CHANNEL [--length N]"
std::string Usage(const Command &command)
{
    std::string usage;
    const auto add = [&usage](const std::string &part) {
        usage += (usage.empty() ? "" : " ") + part;
    };
    if (!command.subcommands.empty()) {
        std::vector<std::string_view> names;
        for (const Command &sub : command.subcommands)
            names.push_back(sub.name);
        std::string choice;
        for (const std::string_view name : names)
            choice += (choice.empty() ? "" : "|") + std::string(name);
        add(choice + " ...");
    }
    for (const Argument &argument : command.arguments) {
        const std::string name = std::string(argument.name) + (argument.many ? "..." : "");
        add(argument.required ? name : "[" + name + "]");
    }
    for (const Option &option : command.options)
        add(option.required ? OptionUsage(option) : "[" + OptionUsage(option) + "]");
    return usage;
}

// ---- parsing ------------------------------------------------------------------

const Command *FindCommand(const std::vector<const Command *> &commands, std::string_view name)
{
    for (const Command *command : commands)
        if (name == command->name)
            return command;
    return nullptr;
}

std::vector<std::string_view> NamesOf(const std::vector<const Command *> &commands)
{
    std::vector<std::string_view> names;
    for (const Command *command : commands)
        names.push_back(command->name);
    return names;
}

std::vector<std::string_view> NamesOf(const std::vector<const Option *> &options)
{
    std::vector<std::string_view> names;
    for (const Option *option : options)
        names.push_back(option->name);
    return names;
}

// Checks what a whole parse chose: no command left to name, nothing left
// over, nothing required missing, nothing given with what it excludes.
void Check(const Parsed &parsed, const std::vector<std::string> &extras)
{
    const Command &command = *parsed.command();
    const std::string &path = parsed.path();
    if (!command.subcommands.empty()) {
        std::vector<std::string_view> names;
        for (const Command &sub : command.subcommands)
            names.push_back(sub.name);
        throw InputError(path, "one of its commands must follow: " + Listed(names, " or "));
    }
    if (!extras.empty()) {
        std::string words;
        for (const std::string &extra : extras)
            words += (words.empty() ? "'" : " '") + extra + "'";
        throw InputError(path, "not expected: " + words + "; it takes " + Usage(command));
    }
    for (const Argument &argument : command.arguments)
        if (argument.required && !parsed.Has(argument.name))
            throw InputError(path, std::string(argument.name) + " is required");
    for (const Option &option : command.options) {
        if (option.required && !parsed.Has(option.name))
            throw InputError(path, std::string(option.name) + " is required");
        for (const std::string_view excluded : option.excludes)
            if (parsed.Has(option.name) && parsed.Has(excluded))
                throw InputError(path,
                                 std::string(option.name) + " excludes " + std::string(excluded));
    }
}

Parsed Parse(const Grammar &grammar, Words &words)
{
    Parsed parsed;
    const Command *command = nullptr;
    std::string path;
    bool onlyArguments = false;
    std::size_t next = 0; // the command's next argument
    Joined many;          // its many-valued argument's values
    std::vector<std::string> extras;
    Word word;
    std::string_view rest;
    for (;;) {
        // A many-valued argument's words, taken at once where they can be:
        // a whole transfer's byte text is read as fast as its bytes are.
        if (!onlyArguments && command != nullptr && next < command->arguments.size() &&
            command->arguments[next].many && words.RestAsIs(rest)) {
            many.AddRest(rest);
            break;
        }
        if (!words.Next(word))
            break;
        const std::string_view text = word.text;
        if (!onlyArguments && text == "--") {
            onlyArguments = true;
            continue;
        }
        if (!onlyArguments && IsOptionWord(text)) {
            const std::size_t equals = text.starts_with("--") ? text.find('=') : text.npos;
            const std::string_view name = text.substr(0, equals);
            const std::vector<const Option *> options = OptionsOf(grammar, command);
            const auto found = std::find_if(options.begin(), options.end(),
                                            [name](const Option *o) { return Names(*o, name); });
            if (found == options.end())
                throw InputError(path, Unknown("option", name, NamesOf(options)));
            const Option &option = **found;
            if (&option == &kHelp) {
                parsed.Choose(command, path);
                parsed.AskHelp();
                return parsed;
            }
            const std::string where = Place(path, option.name);
            std::string_view value;
            if (option.placeholder == nullptr) {
                if (equals != text.npos)
                    throw InputError(where, "takes no value");
            } else if (equals != text.npos) {
                value = text.substr(equals + 1);
            } else if (words.Next(word)) {
                value = word.text;
            } else {
                throw InputError(where,
                                 std::string("its value ") + option.placeholder + " is missing");
            }
            if (parsed.Has(option.name))
                throw InputError(where, "is given twice");
            if (word.stable)
                parsed.Set(option.name, value);
            else
                parsed.Keep(option.name, std::string(value));
            if (option.immediate) {
                parsed.Choose(command, path);
                return parsed;
            }
            continue;
        }
        if (command == nullptr || !command->subcommands.empty()) {
            const std::vector<const Command *> commands = CommandsOf(grammar, command);
            const Command *chosen = FindCommand(commands, text);
            if (chosen == nullptr)
                throw InputError(path, Unknown("command", text, NamesOf(commands)));
            command = chosen;
            path = Place(path, chosen->name);
            continue;
        }
        if (next < command->arguments.size()) {
            const Argument &argument = command->arguments[next];
            if (argument.many) {
                many.Add(word);
            } else {
                if (word.stable)
                    parsed.Set(argument.name, text);
                else
                    parsed.Keep(argument.name, std::string(text));
                ++next;
            }
        } else {
            extras.emplace_back(text);
        }
    }
    parsed.Choose(command, path);
    if (command == nullptr)
        return parsed;
    if (!many.Empty())
        many.StoreIn(parsed, command->arguments[next].name);
    Check(parsed, extras);
    return parsed;
}

// ---- help ---------------------------------------------------------------------

constexpr std::size_t kWidth = 80;
constexpr std::size_t kLeftColumn = 24;

// Rows of "  left  description", the descriptions in one column and wrapped
// at the width.
std::string Rows(const std::vector<std::pair<std::string, std::string>> &rows)
{
    std::size_t left = 0;
    for (const auto &row : rows)
        if (row.first.size() + 4 <= kLeftColumn)
            left = std::max(left, row.first.size());
    const std::size_t indent = left + 4;
    std::string text;
    for (const auto &[name, description] : rows) {
        std::string line = "  " + name;
        if (name.size() > left) {
            text += line + "\n";
            line.clear();
        }
        line.resize(indent, ' ');
        std::size_t column = indent;
        std::size_t at = 0;
        bool first = true;
        while (at < description.size()) {
            std::size_t end = description.find(' ', at);
            if (end == std::string::npos)
                end = description.size();
            const std::size_t length = end - at;
            if (!first && column + 1 + length > kWidth) {
                text += line + "\n";
                line.assign(indent, ' ');
                column = indent;
                first = true;
            }
            if (!first) {
                line += ' ';
                ++column;
            }
            line += description.substr(at, length);
            column += length;
            first = false;
            at = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

std::pair<std::string, std::string> OptionRow(const Option &option)
{
    const std::string name = option.shortName ? std::string(option.shortName) + ", " : "";
    return {name + OptionUsage(option), option.description};
}

std::string CommandRows(const std::vector<const Command *> &commands)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Command *command : commands)
        rows.emplace_back(command->name, command->summary);
    return Rows(rows);
}

} // namespace

Parsed ParseArguments(const Grammar &grammar, std::span<const std::string> arguments)
{
    ArgumentWords words(arguments);
    return Parse(grammar, words);
}

Parsed ParseLine(const Grammar &grammar, std::string_view line)
{
    LineWords words(line);
    return Parse(grammar, words);
}

std::string Help(const Grammar &grammar, const Parsed &parsed, std::string_view description,
                 std::string_view footer)
{
    const std::string program = grammar.program.empty() ? "" : grammar.program + " ";
    std::string text;
    if (const Command *command = parsed.command()) {
        text = "Usage: " + program + parsed.path() + " " + Usage(*command) + "\n\n" +
               command->summary + "\n";
        if (!command->subcommands.empty())
            text += "\nCommands:\n" + CommandRows(CommandsOf(grammar, command));
        if (!command->arguments.empty()) {
            std::vector<std::pair<std::string, std::string>> rows;
            for (const Argument &argument : command->arguments)
                rows.emplace_back(argument.name, argument.description);
            text += "\nArguments:\n" + Rows(rows);
        }
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Option &option : command->options)
            rows.push_back(OptionRow(option));
        rows.push_back(OptionRow(kHelp));
        return text + "\nOptions:\n" + Rows(rows);
    }
    if (!description.empty())
        text += std::string(description) + "\n\n";
    text += "Usage: " + program + (program.empty() ? "" : "[OPTIONS] ") +
            "COMMAND [ARGUMENTS...]\n\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option &option : grammar.options)
        rows.push_back(OptionRow(option));
    rows.push_back(OptionRow(kHelp));
    text += Rows(rows) + "\nCommands:\n" + CommandRows(CommandsOf(grammar, nullptr));
    if (!footer.empty())
        text += "\n" + std::string(footer);
    return text;
}

std::vector<std::string> Completions(const Grammar &grammar, std::string_view line)
{
    // The words before the one being typed choose the command and say
    // whether a value is due.
    LineWords words(line);
    std::vector<std::string> before;
    std::string typing;
    try {
        Word word;
        while (words.Next(word))
            before.emplace_back(word.text);
    } catch (const InputError &) {
        return {}; // inside quotes: a value
    }
    const bool blankAfter = !line.empty() && ClassOf(line.back()) == kBlank;
    if (!before.empty() && !blankAfter) {
        typing = before.back();
        before.pop_back();
    }
    const Command *command = nullptr;
    bool valueDue = false;
    for (const std::string &text : before) {
        if (valueDue) {
            valueDue = false;
        } else if (IsOptionWord(text)) {
            const std::string_view name = std::string_view(text).substr(0, text.find('='));
            for (const Option *option : OptionsOf(grammar, command))
                if (Names(*option, name))
                    valueDue = option->placeholder != nullptr && name.size() == text.size();
        } else if (command == nullptr || !command->subcommands.empty()) {
            command = FindCommand(CommandsOf(grammar, command), text);
            if (command == nullptr)
                return {};
        }
    }
    std::vector<std::string> names;
    if (valueDue)
        return names;
    if (typing.starts_with("-")) {
        for (const Option *option : OptionsOf(grammar, command))
            names.emplace_back(option->name);
    } else if (command == nullptr || !command->subcommands.empty()) {
        for (const Command *candidate : CommandsOf(grammar, command))
            names.emplace_back(candidate->name);
    }
    std::erase_if(names, [&typing](const std::string &name) { return !name.starts_with(typing); });
    return names;
}

} // namespace dacctl
