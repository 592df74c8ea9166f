// The instrument server's command language on any line: it never crashes,
// reads every command of the line up to the first error and nothing after
// it, gives each command as many parameters as it takes, and reads a header
// alike in any case (the line with every letter outside its strings in
// capitals gives the same commands and errors); its numbers read without a
// crash, and its line end is found alike in one read or byte by byte.
#include "Parser.h"
#include "Property.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace dacbench;

namespace {

// What the line reads as, each item by its command and suffix or its error's number.
std::vector<std::string> Read(std::string_view line)
{
    std::vector<std::string> read;
    scpi::LineParser parser(line);
    bool failed = false;
    while (const auto item = parser.Next()) {
        Check(!failed, "a command after an error");
        Check(item->text.data() >= line.data() &&
                  item->text.data() + item->text.size() <= line.data() + line.size(),
              "an item's text is not the line's");
        if (const auto *error = std::get_if<scpi::Error>(&item->what)) {
            Check(error->code < 0, "a parse error with a board's number");
            read.push_back(std::to_string(error->code));
            failed = true;
            continue;
        }
        const auto &command = std::get<scpi::Command>(item->what);
        Check(command.parameters.size() == scpi::ParameterNames(command.id).size(),
              "a command with another count of parameters than it takes");
        if (command.suffix)
            Check(!command.suffix->empty() &&
                      command.suffix->find_first_not_of("0123456789") == std::string_view::npos,
                  "a suffix that is not digits");
        for (const scpi::Parameter &parameter : command.parameters)
            if (parameter.kind == scpi::Parameter::Kind::Number)
                if (const auto numeric = scpi::ReadNumeric(parameter.text))
                    Check(numeric->unit.find_first_of("0123456789 ") == std::string_view::npos,
                          "a unit that is not letters");
        read.push_back(std::to_string(static_cast<int>(command.id)) + "/" +
                       std::string(command.suffix.value_or("-")));
    }
    Check(!parser.Next(), "more after the end");
    return read;
}

std::string Capitals(std::string_view line)
{
    std::string upper(line);
    char quote = 0;
    for (char &c : upper) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> read = Read(line);
    const std::string upper = Capitals(line);
    Check(Read(upper) == read, "a header read otherwise in capitals");

    // Lines end at the same place whether the bytes come at once or one by one.
    scpi::LineEnds whole, piecewise;
    const std::size_t end = whole.Find(line);
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < line.size() && found == std::string_view::npos; ++i)
        if (piecewise.Find(line.substr(i, 1)) == 0)
            found = i;
    Check(end == found, "a line end found otherwise in pieces");
    Check(end == std::string_view::npos || line[end] == '\n', "a line end that is no line feed");
    return 0;
}
