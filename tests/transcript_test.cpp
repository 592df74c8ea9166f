// Transcripts, read back by tools nobody here wrote: tshark for .pcap,
// Python's csv module for .csv, a JSON parser for .jsonl. The requests go
// through c6::Send to the recording board, which answers as each case says.
#include "Process.h"
#include "RecordingBoard.h"
#include "ScratchFolder.h"
#include "Transcript.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace dacbench;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using c6::Request;

const Bytes kRamp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};

// One request of each kind, a stall and a failed read, with what every
// transcript must say of it.
struct Case {
    Request request;
    recording::Answer answer;
    const char *label;
    const char *direction;
    int requestType;
    int value;
    int index;
    int length;
    const char *data; ///< byte text: sent, or received
    int status;
    const char *statusText;
};

const Case kCases[] = {
    {.request = Request::StatusRead(1),
     .answer = {.bytes = {0x01, 0x02, 0x03, 0x04}},
     .label = "status on channel 1",
     .direction = "in",
     .requestType = 0xC0,
     .value = 0,
     .index = 1,
     .length = 22,
     .data = "01 02 03 04",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::Write(2, Bytes{0x12, 0x34, 0x56}),
     .label = "write on channel 2",
     .direction = "out",
     .requestType = 0x40,
     .value = 0,
     .index = 2,
     .length = 3,
     .data = "12 34 56",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::Ramp(c6::RampAction::Load, 0, kRamp),
     .label = "ramp on channel 0",
     .direction = "out",
     .requestType = 0x40,
     .value = 0,
     .index = 0,
     .length = 9,
     .data = "88 13 60 EA F4 01 64 00 32",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::Ramp(c6::RampAction::Output, 2, kRamp),
     .label = "ramp on channel 2",
     .direction = "out",
     .requestType = 0x40,
     .value = 1,
     .index = 2,
     .length = 9,
     .data = "88 13 60 EA F4 01 64 00 32",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::StartDac(2),
     .label = "start on channel 2",
     .direction = "out",
     .requestType = 0x40,
     .value = 1,
     .index = 2,
     .length = 0,
     .data = "",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::StopDac(0),
     .label = "stop on channel 0",
     .direction = "out",
     .requestType = 0x40,
     .value = 2,
     .index = 0,
     .length = 0,
     .data = "",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::SetGlobalTick(400),
     .label = "tick",
     .direction = "out",
     .requestType = 0x40,
     .value = 0x8000,
     .index = 400,
     .length = 0,
     .data = "",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::VendorRead(0x12, 3, 9, 2),
     .answer = {.bytes = {0xAB, 0xCD}},
     .label = "raw in on index 9",
     .direction = "in",
     .requestType = 0xC0,
     .value = 3,
     .index = 9,
     .length = 2,
     .data = "AB CD",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::VendorWrite(0x34, 5, 6, Bytes{0x00}),
     .label = "raw out on index 6",
     .direction = "out",
     .requestType = 0x40,
     .value = 5,
     .index = 6,
     .length = 1,
     .data = "00",
     .status = 0,
     .statusText = "Success"},
    {.request = Request::StartDac(7), // the board has no channel 7: a stall
     .answer = {.status = EPIPE},
     .label = "start on channel 7",
     .direction = "out",
     .requestType = 0x40,
     .value = 1,
     .index = 7,
     .length = 0,
     .data = "",
     .status = EPIPE,
     .statusText = "Broken pipe"},
    {.request = Request::StatusRead(9),
     .answer = {.status = EPIPE, .bytes = {0x01}},
     .label = "status on channel 9",
     .direction = "in",
     .requestType = 0xC0,
     .value = 0,
     .index = 9,
     .length = 22,
     .data = "",
     .status = EPIPE,
     .statusText = "Broken pipe"},
};

std::string Hex(const char *byteText)
{
    std::string hex;
    for (const char *c = byteText; *c; ++c)
        if (*c != ' ')
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return hex;
}

std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::int64_t WallMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

class TranscriptTest : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }

    std::string PathOf(const char *name) const { return scratch / name; }

    /// Every case's request through c6::Send, with a transcript at `path`.
    void SendEveryCase(const std::string &path)
    {
        auto trace = transcript::Open(path);
        before = WallMicros();
        for (const Case &c : kCases) {
            recording::Script(c.answer);
            c6::Send(c.request);
        }
        after = WallMicros();
        trace->Close();
    }

    /// What a tool printed, failing the test when it did not exit with 0.
    static std::string Output(const std::vector<std::string> &argv)
    {
        const process::Result result = process::Run(argv);
        EXPECT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
        return result.out;
    }

    /// tshark's fields of every packet: one row a packet, one column a field.
    static std::vector<std::vector<std::string>> Packets(const std::string &pcap,
                                                         const std::vector<std::string> &fields)
    {
        std::vector<std::string> argv = {TSHARK, "-r", pcap, "-T", "fields", "-E", "separator=/t"};
        for (const std::string &field : fields) {
            argv.push_back("-e");
            argv.push_back(field);
        }
        std::vector<std::vector<std::string>> rows;
        for (const std::string &line : Split(Output(argv), '\n')) {
            rows.push_back(Split(line, '\t'));
            rows.back().resize(fields.size());
        }
        return rows;
    }

    /// The rows of a CSV file as Python's csv module reads them (a JSON list
    /// of lists), each row's time turned into microseconds since 1970.
    static nlohmann::json CsvRows(const std::string &csv)
    {
        const char *script = R"(
import csv, datetime, json, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f, strict=True))
for row in rows[1:]:
    t = datetime.datetime.fromisoformat(row[0].replace('Z', '+00:00'))
    row.append(round(t.timestamp() * 1e6))
print(json.dumps(rows))
)";
        return nlohmann::json::parse(Output({PYTHON, "-c", script, csv}));
    }

    ScratchFolder scratch{::testing::TempDir()};
    const fs::path &dir = scratch.Path();
    std::int64_t before = 0, after = 0;
};

TEST_F(TranscriptTest, PcapShowsEachRequestAsAControlTransferToTshark)
{
    const std::string path = PathOf("t.pcap");
    SendEveryCase(path);
    const auto packets =
        Packets(path, {"usb.urb_type", "usb.urb_id", "usb.transfer_type", "usb.endpoint_address",
                       "usb.bmRequestType", "usb.setup.bRequest", "usb.setup.wValue",
                       "usb.setup.wIndex", "usb.setup.wLength", "usb.urb_status",
                       "usb.data_fragment", "usb.control.Response", "usb.request_in"});
    ASSERT_EQ(packets.size(), 2 * std::size(kCases));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.label);
        const auto &submit = packets[2 * i];
        const auto &complete = packets[2 * i + 1];
        const bool in = std::string(c.direction) == "in";
        char value[8], requestType[8];
        std::snprintf(value, sizeof value, "0x%04x", c.value);
        std::snprintf(requestType, sizeof requestType, "0x%02x", c.requestType);
        const std::vector<std::string> submitted = {"'S'",
                                                    submit[1],
                                                    "0x02",
                                                    in ? "0x80" : "0x00",
                                                    requestType,
                                                    std::to_string(c.request.request),
                                                    value,
                                                    std::to_string(c.index),
                                                    std::to_string(c.length),
                                                    "-115",
                                                    in ? "" : Hex(c.data),
                                                    "",
                                                    ""};
        EXPECT_EQ(submit, submitted);
        // The completion pairs with its submission: same URB id, and tshark
        // names the packet it answers.
        const std::vector<std::string> completed = {"'C'",
                                                    submit[1],
                                                    "0x02",
                                                    in ? "0x80" : "0x00",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    std::to_string(-c.status),
                                                    "",
                                                    in ? Hex(c.data) : "",
                                                    std::to_string(2 * i + 1)};
        EXPECT_EQ(complete, completed);
        EXPECT_TRUE(ids.insert(submit[1]).second) << "URB id used twice: " << submit[1];
    }
}

TEST_F(TranscriptTest, CsvAndJsonLinesCarryTheSameFieldsForEachRequest)
{
    SendEveryCase(PathOf("t.csv"));
    SendEveryCase(PathOf("t.jsonl"));

    const nlohmann::json rows = CsvRows(PathOf("t.csv"));
    ASSERT_EQ(rows.size(), 1 + std::size(kCases));
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"(["time", "duration_us", "operation", "direction",
        "request_type", "request", "value", "index", "length", "data", "status", "status_text"])"));

    std::ifstream jsonl(PathOf("t.jsonl"));
    std::vector<nlohmann::ordered_json> lines;
    for (std::string line; std::getline(jsonl, line);)
        lines.push_back(nlohmann::ordered_json::parse(line));
    ASSERT_EQ(lines.size(), std::size(kCases));

    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(c.label);
        const nlohmann::json &row = rows[i + 1];
        ASSERT_EQ(row.size(), 13u);
        const std::vector<std::string> fields = {c.label,
                                                 c.direction,
                                                 std::to_string(c.requestType),
                                                 std::to_string(c.request.request),
                                                 std::to_string(c.value),
                                                 std::to_string(c.index),
                                                 std::to_string(c.length),
                                                 c.data,
                                                 std::to_string(c.status),
                                                 c.statusText};
        EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 12), fields);
        EXPECT_GE(std::stod(row[1].get<std::string>()), 0.0);
        // The time is the wall clock's when the request went out, to the µs.
        EXPECT_GE(row[12].get<std::int64_t>(), before - 1'000'000);
        EXPECT_LE(row[12].get<std::int64_t>(), after + 1'000'000);

        // JSON Lines: dacctl --json's keys, in its order, after the time, the
        // duration and the label.
        const nlohmann::ordered_json &line = lines[i];
        std::vector<std::string> keys;
        for (const auto &item : line.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"time", "duration_us", "operation", "command",
                                                  "channel", "direction", "request_type", "request",
                                                  "value", "index", "length", "sent", "received",
                                                  "status", "status_text"}));
        const bool in = std::string(c.direction) == "in";
        const std::string command = Split(c.label, ' ')[0];
        EXPECT_EQ(line["operation"], c.label);
        EXPECT_EQ(line["command"], command);
        EXPECT_EQ(line["channel"], command == "tick" || command == "raw" ? nlohmann::json()
                                                                         : nlohmann::json(c.index));
        EXPECT_EQ(line["request_type"], c.requestType);
        EXPECT_EQ(line["value"], c.value);
        EXPECT_EQ(line["index"], c.index);
        EXPECT_EQ(line["length"], c.length);
        EXPECT_EQ(line["sent"], in ? "" : c.data);
        EXPECT_EQ(line["received"], in ? c.data : "");
        EXPECT_EQ(line["status"], c.status);
        EXPECT_EQ(line["status_text"], c.statusText);
    }
}

// Text from outside a record (a system's words for a status: on Windows
// they hold commas, and in another encoding bytes that are not UTF-8) is
// quoted as each reader wants: Python's csv module reads it back whole, a
// JSON parser reads it with U+FFFD for each byte that is not UTF-8.
TEST_F(TranscriptTest, OutsideTextInARecordReadsBackFromEachFormat)
{
    const std::string text = "a \"quoted\", two-line\r\nword\\ with \x01 and \xC3\xA9";
    transcript::Record record = {.timeUs = WallMicros(),
                                 .durationNs = 1500,
                                 .operation = c6::Operation::Tick,
                                 .label = "tick",
                                 .status = 5,
                                 .statusText = text};
    auto csv = transcript::File::Create(PathOf("odd.csv"));
    auto json = transcript::File::Create(PathOf("odd.jsonl"));
    csv->Write(record);
    json->Write(record);
    record.statusText = "stray \xFF byte, cut \xC3";
    json->Write(record);
    csv->Close();
    json->Close();

    const nlohmann::json rows = CsvRows(PathOf("odd.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][11], text);

    std::ifstream jsonl(PathOf("odd.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(jsonl, line));
    const auto first = nlohmann::json::parse(line);
    EXPECT_EQ(first["status_text"], text);
    EXPECT_EQ(first["duration_us"], 1.5);
    ASSERT_TRUE(std::getline(jsonl, line));
    EXPECT_EQ(nlohmann::json::parse(line)["status_text"], "stray \uFFFD byte, cut \uFFFD");
}

// Written through: a process killed without closing its transcript leaves
// every request it finished readable.
TEST_F(TranscriptTest, AKilledRunLeavesEveryFinishedRequestReadable)
{
    for (const char *name : {"killed.pcap", "killed.csv"}) {
        SCOPED_TRACE(name);
        const std::string path = PathOf(name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto trace = transcript::Open(path);
            c6::Send(Request::SetGlobalTick(400));
            c6::Send(Request::StartDac(1));
            c6::Send(Request::StatusRead(1));
            raise(SIGKILL);
            _exit(0); // never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        if (std::string(name).ends_with(".pcap")) {
            const auto packets = Packets(path, {"usb.urb_type", "usb.setup.wValue"});
            ASSERT_EQ(packets.size(), 6u);
            EXPECT_EQ(packets[0][1], "0x8000");
            EXPECT_EQ(packets[2][1], "0x0001");
            EXPECT_EQ(packets[4][1], "0x0000");
            EXPECT_EQ(packets[5][0], "'C'");
        } else {
            const nlohmann::json rows = CsvRows(path);
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[1][2], "tick");
            EXPECT_EQ(rows[3][2], "status on channel 1");
        }
    }
}

// A trace that cannot be made is refused before anything is sent, with a
// message naming the file, and clobbers nothing: not a file a link points
// at, not a FIFO's reader.
TEST_F(TranscriptTest, APathThatCannotBeATraceIsRefusedAndLeftAlone)
{
    const std::string other = PathOf("other.txt");
    std::ofstream(other) << "keep me";
    fs::create_symlink(other, dir / "link.pcap");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.csv");
    fs::create_directory(dir / "folder.pcap");
    ASSERT_EQ(mkfifo(PathOf("fifo.csv").c_str(), 0600), 0);

    const std::string badName =
        ": the name must end in .pcap (Wireshark), .csv or .jsonl (JSON Lines)";
    const std::string link = ": it is a symbolic link, which a trace is never written through";
    const struct {
        const char *name;
        std::string message;
        int code; ///< the errno, or 0 for what is not a system's refusal
    } refused[] = {
        {"t.txt", badName, 0},
        {"t", badName, 0},
        {".pcap", badName, 0},
        {"t.pcap.gz", badName, 0},
        {"missing/t.pcap", ": No such file or directory", ENOENT},
        {"folder.pcap", ": Is a directory", EISDIR},
        {"link.pcap", link, ELOOP},
        {"dangling.csv", link, ELOOP},
        {"fifo.csv", ": it is not a regular file", 0},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        const std::string path = PathOf(r.name);
        try {
            transcript::Open(path);
            ADD_FAILURE() << "not refused";
        } catch (const transcript::Error &e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.find("'" + path + "'") != std::string::npos) << message;
            EXPECT_TRUE(message.ends_with(r.message)) << message;
            EXPECT_EQ(e.code(), r.code);
        }
    }
    EXPECT_TRUE(recording::Calls().empty());
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
    EXPECT_FALSE(fs::exists(dir / "t"));

    // Upper-case extensions name the same formats, and an existing file is
    // emptied as any tool's output file is.
    const std::string upper = PathOf("T.PCAP");
    std::ofstream(upper) << "old contents, longer than a pcap file's header";
    transcript::Open(upper)->Close();
    EXPECT_EQ(fs::file_size(upper), 24u);
}

// A transcript that runs out of room says so when it is closed, and keeps
// every whole record before the one that did not fit.
TEST_F(TranscriptTest, AWriteThatFailsIsReportedAtCloseAndCutsNoRecordInHalf)
{
    const std::string path = PathOf("full.pcap");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for the header and two requests' packets, and half of a third.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {.rlim_cur = 24 + 2 * 2 * 80 + 100, .rlim_max = RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto trace = transcript::Open(path);
        for (int i = 0; i < 4; ++i)
            c6::Send(Request::StartDac(static_cast<std::uint16_t>(i)));
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            const std::string expected = "writing trace file '" + path + "': File too large";
            _exit(e.what() == expected && e.code() == EFBIG ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure reported; 2: another message";
    const auto packets = Packets(path, {"usb.urb_type", "usb.setup.wIndex"});
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[2][1], "1");
}

// A child made by fork() records nothing into its parent's file, which
// stays whole; the child's requests still go out.
TEST_F(TranscriptTest, AForkedChildWritesNothingIntoItsParentsTranscript)
{
    const std::string path = PathOf("parent.csv");
    auto trace = transcript::Open(path);
    c6::Send(Request::StartDac(1));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool sent = c6::Send(Request::StopDac(2)) == 0 && recording::Calls().size() == 2;
        _exit(sent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    c6::Send(Request::StartDac(0));
    trace->Close();
    const nlohmann::json rows = CsvRows(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][2], "start on channel 1");
    EXPECT_EQ(rows[2][2], "start on channel 0");
}

// Every sink hears every request while it listens, and none after; a
// watcher's polled read is heard as such.
TEST(Listening, EachSinkHearsTheRequestsSentWhileItListens)
{
    struct Labels final : transcript::Sink {
        std::vector<std::string> heard;
        void Take(const transcript::Record &record) noexcept override
        {
            heard.push_back(record.label +
                            (record.origin == c6::Origin::Polled ? " (polled)" : ""));
        }
    } first, second;
    recording::Reset();
    c6::Send(Request::StartDac(0));
    {
        transcript::Listening one(first);
        c6::Send(Request::StartDac(1));
        {
            transcript::Listening two(second);
            c6::Send(Request::StartDac(2));
        }
        Request polled = Request::StatusRead(0);
        polled.origin = c6::Origin::Polled;
        c6::Send(polled);
        c6::Send(Request::StopDac(1));
    }
    c6::Send(Request::StopDac(2));
    EXPECT_EQ(first.heard,
              (std::vector<std::string>{"start on channel 1", "start on channel 2",
                                        "status on channel 0 (polled)", "stop on channel 1"}));
    EXPECT_EQ(second.heard, (std::vector<std::string>{"start on channel 2"}));
    EXPECT_EQ(recording::Calls().size(), 6u);
}

} // namespace
