/*
 * Holds the values a parse gave to a command. The parser stores name and text pairs with Set or
 * Keep and names the command with Choose, which must come before a reading so that Where has its
 * path. A reading looks its value up by name, returns the fallback or nothing when it is missing,
 * and passes a core refusal on as an InputError.
 */
#include "Command.h"

#include <algorithm>

namespace dacbench::cli {

InputError::InputError(std::string_view where, std::string message)
    : std::runtime_error(frontend::Placed(where, message)),
      message_(frontend::Placed(where, message))
{
}

void RefuseAt(std::string_view where, const frontend::Refusal &refusal)
{
    throw InputError(where, refusal.message());
}

std::optional<std::string_view> Parsed::Text(std::string_view name) const
{
    if (const std::string_view *text = Find(name))
        return *text;
    return std::nullopt;
}

std::string Parsed::Where(std::string_view name) const { return path_ + " " + std::string(name); }

std::int32_t Parsed::ReadNumber(std::string_view name, std::int32_t fallback) const
{
    const std::optional<std::string_view> text = Text(name);
    if (!text)
        return fallback;
    return Refused(Where(name), [&] { return frontend::ReadNumber(*text); });
}

std::vector<std::uint8_t> Parsed::ReadBytes(std::string_view name) const
{
    const std::optional<std::string_view> text = Text(name);
    if (!text)
        return {};
    return Refused(Where(name), [&] { return frontend::ReadBytes(*text); });
}

void Parsed::Set(std::string_view name, std::string_view text) { values_.emplace_back(name, text); }

void Parsed::Keep(std::string_view name, std::string text)
{
    // The view must point into kept_, not at the parameter. A deque's elements stay put as it
    // grows at the end, so earlier views hold; a vector's short strings would move.
    values_.emplace_back(name, kept_.emplace_back(std::move(text)));
}

void Parsed::Choose(const Command *command, std::string path)
{
    command_ = command;
    path_ = std::move(path);
}

const std::string_view *Parsed::Find(std::string_view name) const
{
    // The first pair stored under a name wins; a later duplicate is not seen.
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [name](const auto &value) { return value.first == name; });
    return it == values_.end() ? nullptr : &it->second;
}

} // namespace dacbench::cli
