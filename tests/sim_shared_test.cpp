// The simulated board that every program of the user shares: one board for
// every mapping of it, where it lives and which names it takes, what it
// refuses to follow or trust at its path, the files it powers up afresh, a
// program killed holding its lock, and requests sent at once from threads
// and from processes. Each case has a runtime folder (XDG_RUNTIME_DIR) of its
// own, and the library's board (sim::TheBoard) made anew on it.
#include "BoardStatus.h"
#include "BoardStore.h"
#include "Runtime.h"
#include "SimBoard.h"
#include "StateFile.h"
#include "StatePage.h"
#include "StatusBlock.h"
#include "velquor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dacbench;

namespace {

namespace fs = std::filesystem;
namespace value = c6::value;
using c6::StatusBlock;
using sim::SimBoard;

constexpr std::uint32_t kBoard = c6::kBoardSelector;
constexpr std::uint8_t kC6 = c6::kRequestCode;
constexpr uid_t kAnotherUser = 65534;

// A ramp record every byte of which is `sender`: a record that is half one
// sender's and half another's shows.
std::vector<std::uint8_t> RecordOf(std::uint8_t sender)
{
    return std::vector<std::uint8_t>(c6::RampRecord::kSize, sender);
}

std::uint32_t Write(std::uint16_t value, std::uint16_t index,
                    const std::vector<std::uint8_t> &data = {})
{
    return GenericVendorWrite(kBoard, kC6, value, index, static_cast<std::uint32_t>(data.size()),
                              data.empty() ? nullptr : data.data());
}

std::uint32_t Read(std::uint16_t channel, StatusBlock::Bytes &block)
{
    std::uint32_t count = static_cast<std::uint32_t>(block.size());
    return GenericVendorRead(kBoard, kC6, value::kStatusRead, channel, &count, block.data());
}

// A request the board refuses: it counts it.
std::uint32_t Refused() { return Write(3, 0); }

StatusBlock Shown(const SimBoard &board, std::uint16_t channel)
{
    return StatusBlock::Decode(board.Status(channel));
}

std::vector<std::uint8_t> BytesOf(const c6::RampRecord &record)
{
    const auto bytes = record.Encode();
    return {bytes.begin(), bytes.end()};
}

const StatusBlock kPoweredUp{.divisor = sim::kPowerUpDivisor};

std::string Contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SharedBoardTest : public testing::Test {
public:
    void SetUp() override
    {
        std::string folder = testing::TempDir() + "sim-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        runtime_ = folder;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("DACBENCH_SIM_BOARD", "test", 1);
        sim::TheBoard() = SimBoard::Shared();
    }
    void TearDown() override
    {
        sim::TheBoard() = SimBoard();
        std::error_code ignored;
        fs::permissions(Folder(), fs::perms::owner_all, ignored);
        fs::remove_all(Runtime(), ignored);
    }

    fs::path Folder() const { return Runtime() / "dacbench"; }
    fs::path File() const { return Folder() / "sim-test"; }
    void MakeFolder() const
    {
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms::owner_all);
    }

    fs::path Runtime() const { return runtime_; }

private:
    fs::path runtime_;
};

TEST_F(SharedBoardTest, EveryProgramThatMapsTheBoardDrivesTheSameOne)
{
    ASSERT_FALSE(fs::exists(Folder()));
    StatusBlock::Bytes block{};
    ASSERT_EQ(Read(2, block), 0u) << "the first request powers the board up";
    EXPECT_EQ(StatusBlock::Decode(block), (StatusBlock{.channel = 2, .divisor = 400}));
    EXPECT_EQ(fs::status(Folder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(sim::BoardPath("test"), File().string());

    // Another program maps it too, and each sees what the other did.
    const SimBoard other = SimBoard::Shared("test");
    ASSERT_EQ(Write(value::kOutputRamp, 1, RecordOf(7)), 0u);
    EXPECT_TRUE(Shown(other, 1).running);
    EXPECT_EQ(BytesOf(Shown(other, 1).ramp), RecordOf(7));
    ASSERT_EQ(SimBoard::Shared("test").Write(kC6, value::kSetGlobalTick, 4, {}), 0u);
    EXPECT_EQ(Shown(sim::TheBoard(), 0).divisor, 4);

    // A board of another name is another board.
    const SimBoard apart = SimBoard::Shared("other");
    EXPECT_EQ(Shown(apart, 1), (StatusBlock{.channel = 1, .divisor = 400}));
    EXPECT_TRUE(fs::is_regular_file(Folder() / "sim-other"));
}

TEST_F(SharedBoardTest, PowerCycleIsPullingTheCableForEveryProgram)
{
    ASSERT_EQ(Write(value::kOutputRamp, 2, RecordOf(1)), 0u);
    ASSERT_EQ(Write(value::kSetGlobalTick, 4), 0u);
    ASSERT_EQ(Refused(), static_cast<std::uint32_t>(EPIPE));

    ASSERT_EQ(sim::PowerCycle("test"), 0u);
    for (std::uint16_t channel : {0, 1, 2}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Shown(sim::TheBoard(), channel),
                  (StatusBlock{.channel = static_cast<std::uint8_t>(channel), .divisor = 400}));
    }

    EXPECT_EQ(sim::PowerCycle("fresh"), 0u) << "a board not there yet is made";
    EXPECT_EQ(Shown(SimBoard::Shared("fresh"), 0), kPoweredUp);
    EXPECT_EQ(sim::PowerCycle("no/board"), static_cast<std::uint32_t>(EINVAL));
}

TEST(BoardPlace, TheNameAndTheRuntimeFolderSayWhereTheBoardLives)
{
    const std::string uid = std::to_string(geteuid());
    const struct {
        const char *runtime; // nullptr: unset
        const char *name;
        std::string path;
    } cases[] = {
        {"/run/user/1000", "default", "/run/user/1000/dacbench/sim-default"},
        {nullptr, "bench-2", "/tmp/dacbench-" + uid + "/sim-bench-2"},
        {"", "x", "/tmp/dacbench-" + uid + "/sim-x"},
        {"relative/folder", "x", "/tmp/dacbench-" + uid + "/sim-x"},
        {"/run/user/1000", "no board", ""},
    };
    const char *before = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = before ? before : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(sim::BoardPath(c.name), c.path);
    }
    if (before)
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(BoardPlace, ABoardNameIsOneToSixtyFourLettersDigitsDashesAndUnderscores)
{
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"default", true},
        {"a", true},
        {"Bench_2-b", true},
        {"../x", false},
        {"", false},
        {std::string(64, 'z'), true},
        {"a b", false},
        {"x/y", false},
        {std::string(65, 'z'), false},
        {".", false},
        {"a.b", false},
        {"caf\xC3\xA9", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::IsBoardName(c.name), c.valid);
    }

    const struct {
        const char *variable; // nullptr: unset
        const char *name;
    } names[] = {{nullptr, "default"}, {"", "default"}, {"bench", "bench"}, {"a b", "a b"}};
    for (const auto &c : names) {
        SCOPED_TRACE(c.name);
        if (c.variable)
            setenv("DACBENCH_SIM_BOARD", c.variable, 1);
        else
            unsetenv("DACBENCH_SIM_BOARD");
        EXPECT_EQ(sim::BoardName(), c.name);
    }
    unsetenv("DACBENCH_SIM_BOARD");
}

TEST_F(SharedBoardTest, ANameThatIsNoBoardNameFailsEveryRequestAndMakesNothing)
{
    const std::vector<std::string> names = {"a b", "../up", "x/y", std::string(65, 'z')};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        setenv("DACBENCH_SIM_BOARD", name.c_str(), 1);
        sim::TheBoard() = SimBoard::Shared();
        StatusBlock::Bytes block{};
        EXPECT_EQ(Read(0, block), static_cast<std::uint32_t>(EINVAL));
        EXPECT_EQ(Write(value::kStartDac, 0), static_cast<std::uint32_t>(EINVAL));
        EXPECT_EQ(sim::PowerCycle(name), static_cast<std::uint32_t>(EINVAL));
        EXPECT_TRUE(fs::is_empty(Runtime())) << "not even the folder is made";
    }
}

// Every path under `root`, with its kind, owner, permissions, and a file's
// bytes or a link's target: what a case must leave untouched.
std::map<std::string, std::string> Snapshot(const fs::path &root)
{
    std::map<std::string, std::string> seen;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (entry.is_symlink())
            what += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            what += " " + Contents(entry.path());
        seen[entry.path().string()] = what;
    }
    return seen;
}

TEST_F(SharedBoardTest, WhatIsAtThePathIsNeverFollowedOrTrusted)
{
    const std::string page(sizeof(sim::StatePage), '\x5A');
    const struct {
        const char *what;
        std::function<bool(const SharedBoardTest &)> plant; // false: cannot here
        std::uint32_t status;
    } cases[] = {
        {.what = "a link to a file",
         .plant =
             [&](const SharedBoardTest &t) {
                 t.MakeFolder();
                 Put(t.Runtime() / "precious", page);
                 fs::create_symlink(t.Runtime() / "precious", t.File());
                 return true;
             },
         .status = ELOOP},
        {.what = "a link to nothing yet",
         .plant =
             [](const SharedBoardTest &t) {
                 t.MakeFolder();
                 fs::create_symlink(t.Runtime() / "made-through-the-link", t.File());
                 return true;
             },
         .status = ELOOP},
        {.what = "a FIFO",
         .plant =
             [](const SharedBoardTest &t) {
                 t.MakeFolder();
                 return mkfifo(t.File().c_str(), 0600) == 0;
             },
         .status = EINVAL},
        {.what = "a folder",
         .plant =
             [](const SharedBoardTest &t) {
                 t.MakeFolder();
                 return fs::create_directory(t.File());
             },
         .status = EINVAL},
        {.what = "another user's file",
         .plant =
             [&](const SharedBoardTest &t) {
                 t.MakeFolder();
                 Put(t.File(), page);
                 return chown(t.File().c_str(), kAnotherUser, kAnotherUser) == 0;
             },
         .status = EACCES},
        {.what = "the folder a link",
         .plant =
             [](const SharedBoardTest &t) {
                 fs::create_directory(t.Runtime() / "elsewhere");
                 fs::create_directory_symlink(t.Runtime() / "elsewhere", t.Folder());
                 return true;
             },
         .status = ELOOP},
        {.what = "the folder a file",
         .plant =
             [](const SharedBoardTest &t) {
                 Put(t.Folder(), "not a folder");
                 return true;
             },
         .status = EINVAL},
        {.what = "the folder open to others",
         .plant =
             [](const SharedBoardTest &t) {
                 t.MakeFolder();
                 fs::permissions(t.Folder(), fs::perms::others_read | fs::perms::others_exec,
                                 fs::perm_options::add);
                 return true;
             },
         .status = EACCES},
        {.what = "the folder another user's",
         .plant =
             [](const SharedBoardTest &t) {
                 t.MakeFolder();
                 return chown(t.Folder().c_str(), kAnotherUser, kAnotherUser) == 0;
             },
         .status = EACCES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &entry : fs::directory_iterator(Runtime()))
            fs::remove_all(entry.path());
        sim::TheBoard() = SimBoard::Shared();
        if (!c.plant(*this)) {
            std::printf("skipped \"%s\": this user cannot make it\n", c.what);
            continue;
        }
        const auto before = Snapshot(Runtime());

        StatusBlock::Bytes block{};
        EXPECT_EQ(Read(0, block), c.status);
        EXPECT_EQ(Write(value::kOutputRamp, 0, RecordOf(1)), c.status);
        EXPECT_EQ(sim::PowerCycle("test"), c.status);
        EXPECT_EQ(Snapshot(Runtime()), before) << "nothing made, changed or followed";
    }
}

TEST_F(SharedBoardTest, AFileThatIsNoBoardOfThisLayoutIsReplacedByAPoweredUpBoard)
{
    ASSERT_EQ(sim::PowerCycle("test"), 0u);
    const std::string page = Contents(File());
    ASSERT_EQ(page.size(), sizeof(sim::StatePage));
    const auto patched = [&page](std::size_t at, char byte) {
        std::string bytes = page;
        bytes[at] ^= byte;
        return bytes;
    };
    std::mt19937 random(22);
    std::string noise(page.size(), '\0');
    for (char &byte : noise)
        byte = static_cast<char>(random());

    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", page.substr(0, page.size() / 2)},
        {"one byte more", page + '\0'},
        {"ten times the size", std::string(10 * page.size(), '\0')},
        {"random bytes", noise},
        {"all zero", std::string(page.size(), '\0')},
        {"another magic", patched(offsetof(sim::StatePage, magic), 1)},
        {"another layout version", patched(offsetof(sim::StatePage, layout), 3)},
        {"another size", patched(offsetof(sim::StatePage, size), 8)},
        {"from another boot", patched(offsetof(sim::StatePage, boot), 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim::TheBoard() = SimBoard::Shared(); // a program that has not mapped it yet
        fs::remove(File());
        Put(File(), c.bytes);
        fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);

        StatusBlock::Bytes block{};
        ASSERT_EQ(Read(0, block), 0u);
        EXPECT_EQ(StatusBlock::Decode(block), kPoweredUp);
        ASSERT_EQ(Write(value::kLoadRamp, 0, RecordOf(2)), 0u);
        EXPECT_EQ(fs::file_size(File()), sizeof(sim::StatePage));
        EXPECT_TRUE(Shown(SimBoard::Shared("test"), 0).loaded)
            << "the file now there is the board another program maps";
    }
}

// A page that fits, with any bytes in its state: the board reads them as a
// state (a divisor of 0 counts as 1, a start in the future as no time yet)
// and never crashes.
TEST_F(SharedBoardTest, AnyBytesInAFittingPageAreAStateTheBoardCanRead)
{
    ASSERT_EQ(sim::PowerCycle("test"), 0u);
    std::string page = Contents(File());
    std::mt19937 random(7);
    for (std::size_t at = offsetof(sim::StatePage, generation); at < page.size(); ++at)
        page[at] = static_cast<char>(random() | 1); // running, divisor odd or 0xFF..
    std::memset(page.data() + offsetof(sim::StatePage, slots), 0, 2); // divisor 0
    std::memset(page.data() + offsetof(sim::StatePage, slots) + sizeof(sim::BoardState), 0, 2);
    Put(File(), page);

    for (std::uint16_t channel : {0, 1, 2}) {
        StatusBlock::Bytes block{};
        EXPECT_EQ(Read(channel, block), 0u);
    }
    EXPECT_EQ(Write(value::kSetGlobalTick, 400), 0u);
    EXPECT_EQ(Shown(sim::TheBoard(), 0).divisor, 400);
}

TEST_F(SharedBoardTest, AProgramKilledHoldingTheLockLeavesTheBoardWholeAndTheLockFree)
{
    ASSERT_EQ(Write(value::kLoadRamp, 0, RecordOf(1)), 0u);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Another program, killed halfway through a change.
        sim::SharedStore store("test");
        sim::Hold hold(store);
        if (hold.Status() != 0)
            _exit(1);
        sim::BoardState &next = hold.Change();
        std::memset(next.channels[0].ramp.data(), 0xEE, 4);
        next.divisor = 0;
        const char locked = 1;
        if (write(ready[1], &locked, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1) << "the other program holds the lock";
    close(ready[0]);

    // One request waits for the lock (or comes just after the kill).
    StatusBlock::Bytes waited{};
    std::uint32_t status = 1;
    std::thread waiting([&] { status = Read(0, waited); });
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int ended = 0;
    ASSERT_EQ(waitpid(holder, &ended, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(ended));
    waiting.join();

    ASSERT_EQ(status, 0u);
    const StatusBlock seen = StatusBlock::Decode(waited);
    EXPECT_EQ(BytesOf(seen.ramp), RecordOf(1))
        << "the board as it was before the killed program's change";
    EXPECT_EQ(seen.divisor, 400);
    ASSERT_EQ(Write(value::kLoadRamp, 0, RecordOf(3)), 0u) << "and the lock is free";
    EXPECT_EQ(BytesOf(Shown(sim::TheBoard(), 0).ramp), RecordOf(3));
}

// Another program cuts, grows, replaces, removes or writes over the file
// while this one has it mapped: this one notices at its next request (a
// page cut short would kill it, SIGBUS, were it touched) and goes on with
// the board now at the path, a powered-up one where the file was no board's
// page, as a program started now would. And every program drives that one
// board.
TEST_F(SharedBoardTest, AFileChangedUnderAProgramIsNoticedAtItsNextRequest)
{
    ASSERT_EQ(sim::PowerCycle("test"), 0u);
    ASSERT_EQ(Write(value::kLoadRamp, 1, RecordOf(9)), 0u);
    const std::string loaded = Contents(File()); // a page whose channel 1 holds 9s
    std::mt19937 random(5);
    std::string noise(loaded.size(), '\0');
    for (char &byte : noise)
        byte = static_cast<char>(random());

    const struct {
        const char *what;
        std::function<void(const fs::path &)> change;
        bool poweredUp; // or the page written there is the board
    } cases[] = {
        {"cut to nothing", [](const fs::path &f) { fs::resize_file(f, 0); }, true},
        {"cut to half", [&](const fs::path &f) { fs::resize_file(f, loaded.size() / 2); }, true},
        {"a byte added", [](const fs::path &f) { std::ofstream(f, std::ios::app) << '\0'; }, true},
        {"random bytes written over it",
         [&](const fs::path &f) { std::fstream(f, std::ios::in | std::ios::out) << noise; }, true},
        {"removed", [](const fs::path &f) { fs::remove(f); }, true},
        {"replaced by another board's page",
         [&](const fs::path &f) {
             Put(f.string() + ".new", loaded);
             fs::rename(f.string() + ".new", f);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sim::PowerCycle("test"), 0u);
        StatusBlock::Bytes block{};
        ASSERT_EQ(Read(1, block), 0u) << "the page is mapped";

        c.change(File());
        ASSERT_EQ(Read(1, block), 0u);
        const std::vector<std::uint8_t> ramp(block.begin() + StatusBlock::kRamp,
                                             block.begin() + StatusBlock::kRefusals);
        EXPECT_EQ(ramp, c.poweredUp ? RecordOf(0) : RecordOf(9));

        // A program that maps it now and this one drive one board.
        const SimBoard started = SimBoard::Shared("test");
        ASSERT_EQ(Write(value::kSetGlobalTick, 7), 0u) << "a change, with the lock in the page";
        EXPECT_EQ(started.Divisor(), 7);
        ASSERT_EQ(SimBoard::Shared("test").Write(kC6, value::kSetGlobalTick, 8, {}), 0u);
        EXPECT_EQ(Shown(sim::TheBoard(), 0).divisor, 8);
        EXPECT_EQ(fs::file_size(File()), sizeof(sim::StatePage));
    }
}

// Runs `call` on a thread of its own and gives its status, or nothing when
// it has not returned after `patience` (then the thread is left to end with
// the process): a request that hangs fails its test rather than the run.
std::optional<std::uint32_t> Within(std::chrono::seconds patience,
                                    std::function<std::uint32_t()> call)
{
    auto done = std::make_shared<std::promise<std::uint32_t>>();
    std::future<std::uint32_t> status = done->get_future();
    std::thread([done, call = std::move(call)] { done->set_value(call()); }).detach();
    if (status.wait_for(patience) != std::future_status::ready)
        return std::nullopt;
    return status.get();
}

constexpr auto kPatience = std::chrono::seconds(20); // far above the lock's wait

// Another program that takes the board's lock and keeps it until killed.
class LockHolder {
public:
    LockHolder()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            sim::SharedStore store("test");
            sim::Hold hold(store);
            hold.Change().divisor = 0; // never put in use
            const char locked = hold.Status() == 0 ? 1 : 0;
            if (write(ready[1], &locked, 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char locked = 0;
        holding_ = pid_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 1;
        close(ready[0]);
    }
    ~LockHolder() { Kill(); }

    bool Holding() const { return holding_; }
    pid_t Pid() const { return pid_; }
    void Stop() const { kill(pid_, SIGSTOP); }
    void Kill()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// A program stopped while it holds the lock (kill -STOP) holds up every
// change for the lock's wait only: the change then fails busy and is not
// applied, reads go on, and a power cycle gives a fresh board at once.
TEST_F(SharedBoardTest, AStoppedHolderMakesChangesBusyAfterTheWaitAndNoLonger)
{
    ASSERT_EQ(Write(value::kLoadRamp, 0, RecordOf(1)), 0u);
    LockHolder holder;
    ASSERT_TRUE(holder.Holding());
    holder.Stop();

    sim::LockState lock;
    ASSERT_EQ(sim::LockStateOf(*std::make_shared<sim::SharedStore>("test"), lock), 0u);
    EXPECT_TRUE(lock.held);
    EXPECT_EQ(lock.holder, static_cast<std::uint32_t>(holder.Pid()));

    EXPECT_EQ(Within(kPatience, [] { return Write(value::kLoadRamp, 0, RecordOf(2)); }),
              c6::status::kBusy);
    EXPECT_EQ(BytesOf(Shown(sim::TheBoard(), 0).ramp), RecordOf(1)) << "not applied; reads go on";

    EXPECT_EQ(Within(kPatience, [] { return sim::PowerCycle("test"); }), 0u);
    EXPECT_EQ(Write(value::kLoadRamp, 0, RecordOf(3)), 0u) << "the fresh board's lock is free";
    EXPECT_EQ(BytesOf(Shown(SimBoard::Shared("test"), 0).ramp), RecordOf(3));
}

// A copy of the file made while a program held the lock (cp, or a lock's
// bytes changed) names a holder the system never lets go for: every change
// fails busy after the wait rather than hanging, doctor can tell who held
// it, and a power cycle puts a fresh board in its place.
TEST_F(SharedBoardTest, ALockCopiedWithTheFileIsBusyUntilAPowerCycle)
{
    ASSERT_EQ(Write(value::kLoadRamp, 0, RecordOf(1)), 0u);
    LockHolder holder;
    ASSERT_TRUE(holder.Holding());
    const std::string copied = Contents(File());
    const pid_t gone = holder.Pid();
    holder.Kill(); // the system lets go of the lock in the file, not in the copy
    std::fstream(File(), std::ios::in | std::ios::out | std::ios::binary) << copied; // cp

    EXPECT_EQ(Within(kPatience, [] { return Write(value::kStartDac, 0); }), c6::status::kBusy);
    sim::LockState lock;
    ASSERT_EQ(sim::LockStateOf(*std::make_shared<sim::SharedStore>("test"), lock), 0u);
    EXPECT_TRUE(lock.held);
    EXPECT_EQ(lock.holder, static_cast<std::uint32_t>(gone));
    EXPECT_FALSE(platform::ProcessOf(lock.holder).exists);

    EXPECT_EQ(Within(kPatience, [] { return sim::PowerCycle("test"); }), 0u);
    EXPECT_EQ(Write(value::kStartDac, 0), 0u);
    ASSERT_EQ(sim::LockStateOf(*std::make_shared<sim::SharedStore>("test"), lock), 0u);
    EXPECT_FALSE(lock.held);
}

// Senders output ramps of their own on channel 0 and make refused requests
// while the board is read: every record read is one sender's whole, and no
// refusal is lost.
constexpr int kSenders = 4;
constexpr int kRecordsEach = 50001; // each followed by a refused request

// One sender's requests; false if one of them failed.
bool Send(std::uint8_t sender)
{
    bool sent = true;
    for (int i = 0; i < kRecordsEach; ++i) {
        sent &= Write(value::kOutputRamp, 0, RecordOf(sender)) == 0;
        sent &= Refused() == EPIPE;
    }
    return sent;
}

// Reads channel 0 until `sending` says stop, then once more; each record
// read must be whole.
void ReadWhileSending(const std::function<bool()> &sending)
{
    bool more = true;
    while (more) {
        more = sending();
        StatusBlock::Bytes block{};
        ASSERT_EQ(Read(0, block), 0u);
        const auto ramp = std::vector<std::uint8_t>(block.begin() + StatusBlock::kRamp,
                                                    block.begin() + StatusBlock::kRefusals);
        if (ramp != RecordOf(0)) {
            ASSERT_GE(ramp[0], 1);
            ASSERT_LE(ramp[0], kSenders);
            ASSERT_EQ(ramp, RecordOf(ramp[0])) << "a record half one sender's, half another's";
        }
    }
    EXPECT_EQ(Shown(sim::TheBoard(), 0).refusals, kSenders * kRecordsEach % 256);
}

TEST_F(SharedBoardTest, RequestsFromThreadsAtOnceAreEachWhole)
{
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    std::latch start(kSenders + 1);
    std::vector<std::thread> senders;
    for (int sender = 1; sender <= kSenders; ++sender)
        senders.emplace_back([&, sender] {
            start.arrive_and_wait();
            failed = failed || !Send(static_cast<std::uint8_t>(sender));
            ++done;
        });
    start.arrive_and_wait();
    ReadWhileSending([&] { return done < kSenders; });
    for (auto &sender : senders)
        sender.join();
    EXPECT_FALSE(failed);
}

// The senders are programs of their own, started before the board exists:
// they power it up at once, and still drive one board.
TEST_F(SharedBoardTest, RequestsFromProcessesAtOnceAreEachWholeOnOneBoard)
{
    std::vector<pid_t> senders;
    for (int sender = 1; sender <= kSenders; ++sender) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sim::TheBoard() = SimBoard::Shared(); // a mapping of its own
            _exit(Send(static_cast<std::uint8_t>(sender)) ? 0 : 1);
        }
        senders.push_back(pid);
    }
    int running = kSenders;
    ReadWhileSending([&] {
        for (pid_t &pid : senders) {
            int ended = 0;
            if (pid > 0 && waitpid(pid, &ended, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0);
                pid = 0;
                --running;
            }
        }
        return running > 0;
    });
}

} // namespace
