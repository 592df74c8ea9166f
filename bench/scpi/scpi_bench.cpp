// The instrument server on the simulated board (dacctl-sim serve, a process
// of its own), each figure beside its peer in one run:
//
//   scpi status round trip   DAC0:STATUS? and its answer over loopback, against
//                            a bare TCP echo of the same line by the minimal
//                            echo server below, a process of its own too;
//                            blocks of each take turns.
//                            Goal: at most 1.5 times the echo's time.
//   scpi status byte round trip  *STB? the same way. Goal: at most 1.5.
//   scpi level round trip    DAC0:LEVel? the same way: a status read decoded in
//                            the built-in layout. Goal: at most 1.5.
//   scpi flood memory        8 clients at once, 10,000 queries each (a status
//                            read, then a command error and *STB?;*ESR?, by
//                            turns), 100 in flight a client: the server's resident memory
//                            after the flood against after each client's first
//                            1,000. Goal: at most 1.1. Every answer must come,
//                            to its own client, in order, or the run fails.
//   scpi flood               the flood's thousands of queries a second
//                            (kq/s), for the record.
//
// Prints one JSON object a figure (bench/run_benchmarks.py, kind "figures").
// Linux: it starts the server with posix_spawn and reads its memory in /proc.
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kBlocks = 9;
constexpr int kRoundTripsPerBlock = 500;
constexpr int kClients = 8;
constexpr int kQueries = 10'000;
constexpr int kFirstQueries = 1'000;
constexpr int kInFlight = 100;

[[noreturn]] void Fail(const std::string &why)
{
    std::cerr << "scpi_bench: " << why << '\n';
    std::exit(1);
}

// A server as a child process, on a free loopback port it names on its first
// line: "listening on 127.0.0.1:PORT".
class ServerProcess {
public:
    explicit ServerProcess(std::vector<const char *> argv)
    {
        int out[2];
        if (pipe(out) != 0)
            Fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char **>(argv.data()),
                        environ) != 0)
            Fail(std::string("cannot start ") + argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0)
            Fail("the server said '" + line + "'");
        port_ = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
    }
    ~ServerProcess()
    {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    unsigned short Port() const { return port_; }

    // Its resident memory, in MiB.
    double ResidentMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6)) / 1024;
        Fail("no VmRSS for the server");
    }

private:
    pid_t pid_ = 0;
    unsigned short port_ = 0;
};

// The peer: a bare TCP echo server for one client, as a process of its own
// like the instrument server (this program run with --echo).
int EchoServer()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::cout << "listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
    tcp::socket socket = acceptor.accept();
    socket.set_option(tcp::no_delay(true));
    std::array<char, 4096> buffer;
    asio::error_code error;
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), error);
        if (error)
            return 0;
        asio::write(socket, asio::buffer(buffer.data(), n), error);
        if (error)
            return 0;
    }
}

tcp::socket Connect(asio::io_context &io, unsigned short port)
{
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    return socket;
}

// A query of the round trips, and how its answer begins and how long it is.
struct RoundTrip {
    const char *name;
    std::string query;
    std::string answerStart;
    std::size_t answerBytes;
};

const RoundTrip kRoundTrips[] = {
    {"scpi status round trip", "DAC0:STATUS?\n", "00 ", 66},
    {"scpi status byte round trip", "*STB?\n", "0\n", 2},
    {"scpi level round trip", "DAC0:LEVel?\n", "0\n", 2}, // channel 0 stopped: output 0
};

// Microseconds a round trip, over a block: the query written, its answer read
// to its line break (`echo`: the same bytes back).
double RoundTripMicroseconds(tcp::socket &socket, const RoundTrip &trip, bool echo)
{
    const std::string &query = trip.query;
    std::string answer;
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTripsPerBlock; ++i) {
        asio::write(socket, asio::buffer(query));
        answer.clear();
        const std::size_t n = echo ? asio::read(socket, asio::dynamic_buffer(answer),
                                                asio::transfer_exactly(query.size()))
                                   : asio::read_until(socket, asio::dynamic_buffer(answer), '\n');
        if (echo ? answer != query
                 : n != trip.answerBytes || answer.rfind(trip.answerStart, 0) != 0)
            Fail("round trip answered '" + answer + "'");
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
           kRoundTripsPerBlock;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Figure(const std::string &name, const char *unit, double ours, double peer,
            const std::string &peerLabel, double goal)
{
    std::cout << "{\"name\": \"" << name << "\", \"unit\": \"" << unit << "\", \"ours\": " << ours
              << ", \"peer\": " << peer << ", \"peer_label\": \"" << peerLabel
              << "\", \"goal\": " << goal << ", \"higher_is_better\": false}\n";
}

void RoundTrips(const ServerProcess &server, const char *self)
{
    asio::io_context io;
    const ServerProcess echoServer({self, "--echo"});
    tcp::socket scpi = Connect(io, server.Port());
    tcp::socket echo = Connect(io, echoServer.Port());
    for (const RoundTrip &trip : kRoundTrips) {
        RoundTripMicroseconds(scpi, trip, false); // warm both
        RoundTripMicroseconds(echo, trip, true);
        std::vector<double> ours, theirs;
        for (int block = 0; block < kBlocks; ++block) {
            if (block % 2 == 0) {
                ours.push_back(RoundTripMicroseconds(scpi, trip, false));
                theirs.push_back(RoundTripMicroseconds(echo, trip, true));
            } else {
                theirs.push_back(RoundTripMicroseconds(echo, trip, true));
                ours.push_back(RoundTripMicroseconds(scpi, trip, false));
            }
        }
        Figure(trip.name, "us", Median(ours), Median(theirs),
               "a bare TCP echo round trip on loopback", 1.5);
    }
    echo.close();
}

// One client's share of the flood: `count` queries, kInFlight at a time, by
// turns its channel's status and a command error with the Status Byte that
// says so (the status model at work); every answer must be the one due.
void Queries(tcp::socket &socket, int client, int count)
{
    const std::string status = "DAC" + std::to_string(client % 3) + ":STATUS?\n";
    const std::string expected = "0" + std::to_string(client % 3) + " ";
    std::string batch;
    for (int i = 0; i < kInFlight; i += 2)
        batch += status + "*CLS;FOO\n*STB?;*ESR?\n";
    std::string answers;
    for (int sent = 0; sent < count; sent += kInFlight) {
        asio::write(socket, asio::buffer(batch));
        for (int i = 0; i < kInFlight; ++i) {
            const std::size_t n = asio::read_until(socket, asio::dynamic_buffer(answers), '\n');
            const bool good = i % 2 == 0
                                  ? answers.compare(0, expected.size(), expected) == 0 && n == 66
                                  : answers.compare(0, n, "4;32\n") == 0;
            if (!good)
                Fail("client " + std::to_string(client) + " got '" + answers.substr(0, n) + "'");
            answers.erase(0, n);
        }
    }
}

void Flood(const ServerProcess &server)
{
    double first = 0, last = 0;
    std::barrier measured(kClients + 1);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client)
        clients.emplace_back([&, client] {
            asio::io_context io;
            tcp::socket socket = Connect(io, server.Port());
            Queries(socket, client, kFirstQueries);
            measured.arrive_and_wait(); // the first 1,000 answered: measured
            measured.arrive_and_wait();
            Queries(socket, client, kQueries - kFirstQueries);
        });
    measured.arrive_and_wait();
    first = server.ResidentMiB();
    const auto start = Clock::now();
    measured.arrive_and_wait();
    for (std::thread &client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    last = server.ResidentMiB();
    Figure("scpi flood memory", "MiB", last, first,
           "the same server after each client's first 1,000 queries", 1.1);
    std::cout << "{\"name\": \"scpi flood\", \"unit\": \"kq/s\", \"ours\": "
              << kClients * (kQueries - kFirstQueries) / seconds / 1000
              << ", \"higher_is_better\": true}\n";
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 2 && std::string_view(argv[1]) == "--echo")
            return EchoServer();
        const ServerProcess server({DACCTL_SIM, "serve", "--listen", "127.0.0.1:0"});
        RoundTrips(server, argv[0]);
        Flood(server);
    } catch (const std::exception &e) {
        Fail(e.what());
    }
    return 0;
}
