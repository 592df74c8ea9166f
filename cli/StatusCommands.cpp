/*
 * Turns decoded status blocks into JSON, prints the status layout in force, and samples channels'
 * status repeatedly. MakeWatch reads the options into a plan, and Watch then waits for each
 * sample's time, reads each channel into a row and hands the rows to Table on a terminal or to
 * WriteLine elsewhere. A failed read does not end the watch: it is shown in its row, counted, and
 * decides the exit status at the end. AddFields gives watch's records and the lines extended by
 * AppendFields the same keys for a block.
 */
#include "StatusCommands.h"

#include "Dacctl.h"
#include "Runtime.h"
#include "Session.h"
#include "StatusJson.h"
#include "Text.h"
#include "Transcript.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ostream>

namespace dacbench::cli {

using Json = nlohmann::ordered_json;

namespace {

void WriteJson(std::ostream &out, const Json &record)
{
    // One line a record, as JSON Lines needs; invalid UTF-8 is replaced, where dump would
    // otherwise throw.
    out << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

} // namespace

Json FieldsJson(const frontend::DecodedStatus &block)
{
    Json fields = Json::object();
    const std::vector<frontend::StatusValue> &values = block.layout().values();
    // Each value keeps its own type: visit hands the lambda whatever the variant holds, so a
    // number stays a number in the JSON. The ordered object keeps the layout's order.
    for (std::size_t i = 0; i < values.size(); ++i)
        std::visit([&](auto value) { fields[values[i].name] = value; }, block.Read(i));
    return fields;
}

// Three cases: a decoded block gives its fields; a block that could not be decoded gives null and
// the reason in "decode_error"; no block at all gives only the null.
void AddFields(Json &record, const frontend::DecodedStatus *block)
{
    record["fields"] = block != nullptr && block->Ok() ? FieldsJson(*block) : Json(nullptr);
    if (block != nullptr && !block->Ok())
        record["decode_error"] = block->reason();
}

void AppendFields(std::string &line, const frontend::DecodedStatus *block)
{
    // Only a line that ends as a finished record is extended; anything else is left as it was.
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "}\n") != 0)
        return;
    Json keys = Json::object();
    AddFields(keys, block);
    // The closing brace and newline come off, and the new keys go on without their opening brace.
    // With no block, {"a":1} becomes {"a":1,"fields":null}. The record must already hold a key, as
    // a comma is put after it.
    line.resize(line.size() - 2);
    line += ',';
    line += keys.dump(-1, ' ', false, Json::error_handler_t::replace).substr(1);
    line += '\n';
}

// ---- layout show ------------------------------------------------------------------

Action MakeLayoutShow(const Parsed &)
{
    return {.local = [](Session &session) {
        // Looked up when the action runs, so it is the layout the session has by then. An empty
        // file name means that the layout came from no file: JSON then gives null and the text
        // only the source.
        const frontend::ChosenLayout &chosen = session.layout();
        if (session.settings().json) {
            WriteJson(session.out(),
                      {{"command", "layout"},
                       {"source", chosen.source},
                       {"file", chosen.file.empty() ? Json(nullptr) : Json(chosen.file)},
                       {"layout", Json::parse(frontend::LayoutJson(*chosen.layout, -1))}});
        } else {
            session.out() << (chosen.file.empty() ? chosen.source
                                                  : "from " + chosen.source + ": " +
                                                        frontend::Printable(chosen.file))
                          << '\n'
                          << frontend::LayoutText(*chosen.layout);
        }
        return kSuccess;
    }};
}

// ---- watch ------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

struct WatchPlan {
    std::vector<std::uint16_t> channels;
    std::chrono::microseconds interval{100'000};
    std::uint32_t count = 0; ///< samples to take; 0: until stopped
};

// What one sample read of a channel.
struct Row {
    std::uint16_t channel = 0;
    frontend::StatusReading reading;
};

// How many columns a terminal gives UTF-8 text.
std::size_t Width(std::string_view text)
{
    // Counts the bytes that begin a character by skipping UTF-8 continuation bytes (10xxxxxx).
    // "°C" is three bytes and counts as 2. Each character is taken as one column wide.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The text of a row that shows no fields: the status, or the bytes and why.
std::string Unfielded(const Row &row)
{
    // The order matters: a status of 0 must come with a block, which is dereferenced below, while
    // a failed read may have none.
    if (row.reading.status != 0)
        return frontend::StatusLine(row.reading.status);
    const frontend::DecodedStatus &block = *row.reading.block;
    return frontend::ByteLine(block.bytes()) + " (" + frontend::NotDecodedText(block) + ")";
}

bool Fielded(const Row &row) { return row.reading.block && row.reading.block->Ok(); }

// ---- on a terminal: a table redrawn in place ---------------------------------------

constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kClearToEnd = "\x1b[K";

// Owns the screen area while it lives: the constructor hides the cursor and the destructor shows
// it again, which is why it cannot be copied. Draw measures the cells, moves up over the previous
// table and writes each line anew.
class Table {
public:
    Table(std::ostream &out, int (*columns)(), const frontend::StatusLayout &layout,
          std::size_t rows)
        : out_(out), columns_(columns), headings_(frontend::StatusHeadings(layout)), last_(rows)
    {
        // Column 0 is the channel, so heading n belongs to column n + 1, in the same order as the
        // cells.
        widths_.push_back(Width("ch"));
        for (const std::string &heading : headings_)
            widths_.push_back(Width(heading));
        out_ << "\x1b[?25l"; // no cursor blinking over the table
    }
    ~Table() { out_ << "\x1b[?25h" << std::flush; }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // `rows` must keep the number and order given to the constructor, because each row is compared
    // with the one last drawn at its index.
    void Draw(const std::vector<Row> &rows, std::uint64_t sample, const std::string &time)
    {
        std::vector<std::vector<std::string>> cells(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            cells[r].push_back(std::to_string(rows[r].channel));
            if (Fielded(rows[r]))
                for (frontend::StatusCell &cell : frontend::StatusCells(*rows[r].reading.block))
                    cells[r].push_back(frontend::Printable(cell.text));
            // Widths only grow, so the columns do not jump back and forth as values get shorter
            // and longer.
            for (std::size_t c = 0; c < cells[r].size() && c < widths_.size(); ++c)
                widths_[c] = std::max(widths_[c], Width(cells[r][c]));
        }
        // Asked at each drawing, so that a resized terminal is followed.
        const int columns = columns_ != nullptr ? columns_() : 0;
        // One column short of the edge: a line that fills it would wrap on
        // some terminals and move the table down.
        limit_ = columns > 1 ? static_cast<std::size_t>(columns - 1) : std::string::npos;

        // The cursor rests on the line below the table, so moving up by the number of lines drawn
        // last time lands on the heading. The first drawing has nothing to go back over.
        if (drawn_ > 0)
            out_ << "\x1b[" << drawn_ << "A\r";
        std::vector<std::string> heading{"ch"};
        heading.insert(heading.end(), headings_.begin(), headings_.end());
        Line(heading, {});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (Fielded(rows[r])) {
                Line(cells[r], last_[r]);
            } else {
                // A row without fields is a single long cell. The channel is padded by hand to its
                // column, so the message starts where the first field would.
                std::string text = cells[r][0];
                text.resize(widths_[0], ' ');
                Line({text + "  " + frontend::Printable(Unfielded(rows[r]))}, {});
            }
            // Kept only after the row is drawn, as the move empties the cells. A row without
            // fields leaves an empty list, so when its fields come back none is marked as changed.
            last_[r] = Fielded(rows[r]) ? std::move(cells[r]) : std::vector<std::string>{};
        }
        Line({"sample " + std::to_string(sample + 1) + ", " + time + "; Ctrl-C ends"}, {});
        // The heading, the rows and the sample line: two channels make 4 lines.
        drawn_ = rows.size() + 2;
        out_.flush();
    }

private:
    // A line of cells, each padded to its column; a cell that changed since
    // `before` shown in reverse video; what lies beyond the terminal's edge
    // left out.
    void Line(const std::vector<std::string> &cells, const std::vector<std::string> &before)
    {
        std::string line;
        std::size_t used = 0;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::size_t gap = c > 0 ? 2 : 0;
            // What is left after the gap, held at 0 because the sizes are unsigned. With a limit
            // of 10 and 9 columns used, the gap would reach 11, so the room is 0 and the cell is
            // cut to nothing.
            const std::string text = Cut(cells[c], limit_ - std::min(limit_, used + gap));
            // No room left, so the line ends here. A cell that was empty to begin with goes on, to
            // keep the later columns in place.
            if (text.empty() && !cells[c].empty())
                break;
            line.append(gap, ' ');
            // The full texts are compared, so a change in the part cut off still marks the cell.
            const bool changed = c < before.size() && before[c] != cells[c];
            line += changed ? std::string(kReverse) + text + std::string(kPlain) : text;
            // The width is taken from the text alone, since escape sequences take no columns.
            used += gap + Width(text);
            if (c + 1 < cells.size() && c < widths_.size()) {
                // A 3-column text in a 6-column cell gets 3 blanks, or fewer where the edge is
                // nearer. Both differences are held at 0 for the same unsigned reason.
                const std::size_t padding = std::min(widths_[c] - std::min(widths_[c], Width(text)),
                                                     limit_ - std::min(limit_, used));
                line.append(padding, ' ');
                used += padding;
            }
        }
        // Clearing to the end of the line removes what a longer line left there in the previous
        // drawing.
        out_ << line << kClearToEnd << '\n';
    }

    // At most `width` columns of the text, cut between characters.
    static std::string Cut(const std::string &text, std::size_t width)
    {
        std::size_t shown = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                continue;
            // Tested at the start of each character, before that character is taken: "abcd" cut to
            // 3 stops at the "d" and gives "abc". Multi-byte characters are thus kept or dropped
            // whole.
            if (shown++ == width)
                return text.substr(0, i);
        }
        return text;
    }

    std::ostream &out_;
    int (*columns_)();
    std::vector<std::string> headings_;
    std::vector<std::size_t> widths_;
    std::vector<std::vector<std::string>> last_; // each row's cells as last drawn
    std::size_t drawn_ = 0;                      // lines drawn last time
    std::size_t limit_ = std::string::npos;
};

// ---- elsewhere: one line a channel a sample -----------------------------------------

void WriteLine(Session &session, const Row &row, std::uint64_t sample, const std::string &time,
               double elapsed)
{
    // The sample number counts from 0 here, while the table's last line counts from 1.
    if (session.settings().json) {
        Json record = {{"time", time},
                       {"elapsed", elapsed},
                       {"sample", sample},
                       {"channel", row.channel},
                       {"status", row.reading.status},
                       {"status_text", frontend::StatusText(row.reading.status)},
                       {"received", row.reading.block
                                        ? frontend::ByteLine(row.reading.block->bytes())
                                        : std::string()}};
        AddFields(record, row.reading.block ? &*row.reading.block : nullptr);
        WriteJson(session.out(), record);
        return;
    }
    session.out() << time << ' '
                  << (Fielded(row) ? frontend::DecodedLine(row.channel, *row.reading.block)
                                   : "channel " + std::to_string(row.channel) + ": " +
                                         frontend::Printable(Unfielded(row)))
                  << '\n';
}

int Watch(Session &session, const WatchPlan &plan)
{
    // Ctrl-C ends the watch, and a reader that goes away (watch | head)
    // ends it too: both as it should end, with exit status 0.
    const platform::CtrlCCatcher ctrlC;
    // Forgets a press from before the watch, which would end it before its first sample.
    platform::CtrlCCatcher::Clear();
    const platform::BrokenPipeFails brokenPipe;
    const auto stopped = [&session] {
        return platform::CtrlCCatcher::Pressed() || session.Interrupted();
    };
    const frontend::StatusLayout &layout = *session.layout().layout;
    // Declared after the broken-pipe guard and so destroyed before it: on an early return the
    // destructor's last write still happens under that guard.
    std::optional<Table> table;
    if (session.settings().terminal && !session.settings().json)
        table.emplace(session.out(), session.settings().columns, layout, plan.channels.size());

    std::uint64_t reads = 0, failed = 0;
    Clock::time_point start = Clock::now();
    std::vector<Row> rows(plan.channels.size());
    for (std::uint64_t sample = 0; plan.count == 0 || sample < plan.count; ++sample) {
        if (sample > 0) {
            // Samples keep to their times; a slow board that made one late
            // moves the later ones on rather than bunching them up.
            const Clock::time_point due = start + sample * plan.interval;
            const Clock::time_point now = Clock::now();
            // At 100 ms, sample 5 is due at 500 ms. If it comes at 650, over one interval late,
            // the start moves to 150 and sample 6 is due at 750. A smaller delay moves nothing,
            // and the next samples catch up.
            if (now > due + plan.interval)
                start = now - sample * plan.interval;
            else if (due > now)
                platform::Pause(std::chrono::ceil<std::chrono::milliseconds>(due - now), stopped);
        }
        // Checked after the pause, which a stop can cut short. The break leads to the count of
        // failures below, so a stopped watch still reports failed reads.
        if (stopped())
            break;
        // Taken once before the reads, so that all rows of a sample carry the same time.
        const auto wall = std::chrono::system_clock::now();
        for (std::size_t i = 0; i < plan.channels.size(); ++i) {
            rows[i] = {.channel = plan.channels[i],
                       .reading = frontend::ReadStatus(layout, plan.channels[i])};
            ++reads;
            failed += rows[i].reading.status != 0 ? 1 : 0;
        }
        const std::string time = transcript::UtcText(
            std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count());
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Cleared after the board reads and just before the writing, so that an EPIPE found below
        // comes from this sample's output.
        errno = 0;
        if (table) {
            table->Draw(rows, sample, time);
        } else {
            for (const Row &row : rows)
                WriteLine(session, row, sample, time, elapsed);
            // Flushed after each sample, so that a reader of the pipe sees it at once and a write
            // failure shows in this round.
            session.out().flush();
        }
        if (!session.out().good()) {
            if (errno == EPIPE) {
                // Tells the session that the reader has gone, so that its own later check of the
                // output does not report a failure.
                session.OutputClosed();
                return kSuccess;
            }
            return session.Checked(kSuccess);
        }
    }
    // Brings the cursor back before the message below is written.
    table.reset();
    if (failed == 0)
        return kSuccess;
    session.Say("watch: " + std::to_string(failed) + " of " + std::to_string(reads) +
                " status reads failed");
    return kBoardFailure;
}

} // namespace

Action MakeWatch(const Parsed &p)
{
    WatchPlan plan;
    if (const auto text = p.Text("CHANNEL")) {
        // Several channels come joined by blanks.
        for (std::size_t at = 0; at < text->size();) {
            // The last channel has no blank after it, so find's npos is brought down to the text's
            // size. "1 3" gives the pieces 0 to 1 and 2 to 3; an empty piece between two blanks is
            // skipped.
            const std::size_t end = std::min(text->find(' ', at), text->size());
            if (end > at)
                plan.channels.push_back(Refused(p.Where("CHANNEL"), [&] {
                    return frontend::ReadField<std::uint16_t>(text->substr(at, end - at));
                }));
            at = end + 1;
        }
    } else {
        for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel)
            plan.channels.push_back(channel);
    }
    if (const auto interval = p.Text("--interval"))
        plan.interval =
            Refused(p.Where("--interval"), [&] { return frontend::ReadSeconds(*interval); });
    if (p.Has("--count")) {
        const std::int32_t count = p.ReadNumber("--count");
        plan.count = Refused(p.Where("--count"), [&] { return frontend::CheckCount(count); });
    }
    // The plan is captured by value, as the action runs after this function has returned.
    return {.local = [plan](Session &session) { return Watch(session, plan); }};
}

} // namespace dacbench::cli
