// The sockets, with standalone Asio on one thread: each client's lines are run
// as they arrive, so requests reach the board one at a time, in the order the
// lines came in, and a handler never waits for a client. Asio keeps this file
// free of any one system's calls.
#include "Server.h"

#include "Advertise.h"

#include "Sockets.h"
#include "System.h"
#include "Text.h"

#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace dacbench::scpi {
namespace {

using asio::ip::tcp;

// What one read takes from a client at most.
constexpr std::size_t kReadChunk = 16 * 1024;
// A client whose unread answers pass this is not run further until it has
// taken them: a client that never reads makes the server hold little for it.
constexpr std::size_t kMaxOwed = 1024 * 1024;
// After SIGINT or SIGTERM, how long clients have to take what they are owed.
constexpr auto kGoodbyeTime = std::chrono::seconds(2);
// After a failed accept (no descriptors left, say), the pause before the next.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// The log lines waiting for a slow stderr, in bytes at most; more are dropped.
constexpr std::size_t kLogBacklog = 64 * 1024;
// Clients being told that every connection is in use, at most; more are
// closed without a word.
constexpr std::size_t kMaxRefusing = 64;

// "127.0.0.1:5025", "[::1]:5025".
std::string Shown(const tcp::endpoint &endpoint)
{
    const asio::ip::address address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// The log, written by a thread of its own so that a stderr nobody reads (a
// pipe not drained, a terminal stopped with Ctrl-S) never holds up a client:
// lines beyond kLogBacklog bytes waiting are dropped, and their number said
// once the writer catches up.
class LogWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    explicit LogWriter(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink)))
    {
        thread_ = std::thread([shared = shared_] { Write(*shared); });
    }
    ~LogWriter() { Finish(); }
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    void Put(std::string line)
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->bytes + line.size() > kLogBacklog) {
            ++shared_->dropped;
            return;
        }
        shared_->bytes += line.size();
        shared_->lines.push_back(std::move(line));
        shared_->changed.notify_all();
    }

    /// Writes what waits, for kGoodbyeTime at most; a writer still stuck in
    /// stderr then is left to finish alone.
    void Finish()
    {
        if (!thread_.joinable())
            return;
        std::unique_lock lock(shared_->mutex);
        shared_->finishing = true;
        shared_->changed.notify_all();
        const bool done =
            shared_->changed.wait_for(lock, kGoodbyeTime, [this] { return shared_->done; });
        lock.unlock();
        if (done)
            thread_.join();
        else
            thread_.detach();
    }

private:
    struct Shared {
        explicit Shared(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> lines;
        std::size_t bytes = 0;
        std::size_t dropped = 0;
        bool finishing = false;
        bool done = false;
    };

    static void Write(Shared &shared)
    {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] {
                return !shared.lines.empty() || shared.dropped > 0 || shared.finishing;
            });
            if (shared.lines.empty() && shared.dropped == 0) {
                shared.done = true;
                shared.changed.notify_all();
                return;
            }
            std::string text;
            for (const std::string &line : shared.lines)
                text.append(line).append("\n");
            shared.lines.clear();
            shared.bytes = 0;
            if (shared.dropped > 0) {
                text += std::to_string(shared.dropped) + " log line" +
                        (shared.dropped == 1 ? "" : "s") + " dropped\n";
                shared.dropped = 0;
            }
            lock.unlock();
            shared.sink(text);
            lock.lock();
        }
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// A client beyond --max-clients: told why in one line, then closed. What it
// sent is read and dropped until it closes (for kGoodbyeTime at most), since
// closing with it unread would reset the connection before the line is taken.
class RefusedClient : public std::enable_shared_from_this<RefusedClient> {
public:
    /// `count` counts the refusals under way, this one until it closes.
    RefusedClient(tcp::socket socket, std::string line, std::size_t &count)
        : socket_(std::move(socket)), line_(std::move(line)), timer_(socket_.get_executor()),
          count_(count)
    {
        ++count_;
    }

    void Start()
    {
        timer_.expires_after(kGoodbyeTime);
        timer_.async_wait([self = shared_from_this()](const asio::error_code &error) {
            if (!error)
                self->Close();
        });
        asio::async_write(socket_, asio::buffer(line_),
                          [self = shared_from_this()](const asio::error_code &error, std::size_t) {
                              if (error) {
                                  self->Close();
                                  return;
                              }
                              asio::error_code ignored;
                              self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                              self->Drain();
                          });
    }

private:
    void Drain()
    {
        socket_.async_read_some(
            asio::buffer(sink_),
            [self = shared_from_this()](const asio::error_code &error, std::size_t) {
                if (error)
                    self->Close();
                else
                    self->Drain();
            });
    }

    void Close()
    {
        if (closed_)
            return;
        closed_ = true;
        timer_.cancel();
        asio::error_code ignored;
        socket_.close(ignored);
        --count_;
    }

    tcp::socket socket_;
    std::string line_;
    asio::steady_timer timer_;
    std::size_t &count_;
    std::array<char, 512> sink_{};
    bool closed_ = false;
};

class Server;

// One client: its bytes cut into lines, each run by its session; its answers
// written in order.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server &server, tcp::socket socket, std::string peer);

    void Start()
    {
        KeepIdle();
        Read();
    }
    /// The server stops: read nothing more, close once the answers owed are
    /// written.
    void Stop();
    /// Close at once.
    void Close();
    const std::string &Peer() const { return peer_; }
    /// An error for this client that none of its commands caused.
    void Report(Error error) { session_.Report(std::move(error)); }

private:
    std::size_t Owed() const { return owed_.size() + (writing_.size() - written_); }
    void Read();
    void OnRead(const asio::error_code &error, std::size_t bytes);
    // Runs the complete lines of what was read, while the client is owed
    // little enough.
    void Take();
    void RunLine(std::string_view line);
    void Write();
    void OnWritten(const asio::error_code &error, std::size_t bytes);
    // Closes a connection that will send no more once nothing is owed.
    void CloseWhenDone();
    // (Re)starts the time a client may stay silent, when it has one.
    void KeepIdle();

    Server &server_;
    tcp::socket socket_;
    std::string peer_;
    asio::steady_timer idle_;
    Session session_;
    CommandLog log_;

    std::array<char, kReadChunk> chunk_{};
    std::string_view unread_; // what of chunk_ is still to be taken
    LineEnds lineEnds_;       // where the lines of what is read end
    std::string line_;        // the line so far
    bool dropping_ = false;   // the line so far is too long: it is being dropped
    std::size_t dropped_ = 0; // its bytes so far

    std::string owed_;        // answers not yet handed to the socket
    std::string writing_;     // answers the socket is taking
    std::size_t written_ = 0; // of writing_
    bool reading_ = false;
    bool writingNow_ = false;
    bool ended_ = false; // the client sent its last byte
    bool stopping_ = false;
    bool closed_ = false;
};

class Server {
public:
    Server(const ServeOptions &options, std::ostream &out, std::ostream &err)
        : options_(options), out_(out), err_(err)
    {
    }

    int Run();
    /// The signal that stopped the server, once it has.
    int StoppedBy() const { return stoppedBy_; }

    const Identity &identity() const { return options_.identity; }
    const frontend::StatusLayout &layout() const
    {
        return options_.layout ? *options_.layout : frontend::StatusLayout::BuiltIn();
    }
    const ServeOptions &options() const { return options_; }
    bool Verbose() const { return options_.verbose; }
    /// A line of the -v log.
    void Log(std::string text)
    {
        if (options_.verbose)
            Note(std::move(text));
    }
    /// A line on stderr with or without -v, through the log's writer.
    void Note(std::string text)
    {
        if (log_)
            log_->Put(std::move(text));
    }
    void Closed(Connection *connection);
    /// After a line's requests: the transcript's first failed write is said
    /// on stderr and put in every client's queue; serving goes on.
    void CheckTrace();

private:
    int Fail(const std::string &what, const asio::error_code &error);
    void Accept();
    // Announces the server listening at `bound`, or says why it cannot.
    std::unique_ptr<Advertisement> Advertise(const tcp::endpoint &bound);
    // Tells a client beyond --max-clients why, then closes it.
    void Refuse(tcp::socket socket, const std::string &peer);
    void WaitForSignal();
    void Stop(int signal);
    void CloseAll();
    void FinishWhenEmpty();

    const ServeOptions options_;
    std::ostream &out_;
    std::ostream &err_;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    asio::signal_set signals_{io_, SIGINT, SIGTERM};
    asio::steady_timer acceptPause_{io_};
    asio::steady_timer goodbye_{io_};
    std::map<Connection *, std::shared_ptr<Connection>> connections_;
    std::size_t refusing_ = 0;
    std::optional<LogWriter> log_;
    bool stopping_ = false;
    bool traceFailureSaid_ = false;
    int stoppedBy_ = 0;
};

// ---- Connection -----------------------------------------------------------------

Connection::Connection(Server &server, tcp::socket socket, std::string peer)
    : server_(server), socket_(std::move(socket)), peer_(std::move(peer)),
      idle_(socket_.get_executor()),
      session_(server.identity(), server.layout(), server.options().setupFolder)
{
    if (server_.Verbose())
        log_ = [this](std::string_view command, std::string_view result) {
            server_.Log(peer_ + ": " + frontend::Printable(command) + " -> " +
                        frontend::Printable(result));
        };
}

void Connection::Read()
{
    if (reading_ || closed_ || ended_ || stopping_ || !unread_.empty())
        return;
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(chunk_),
        [self = shared_from_this()](const asio::error_code &error, std::size_t bytes) {
            self->OnRead(error, bytes);
        });
}

void Connection::OnRead(const asio::error_code &error, std::size_t bytes)
{
    reading_ = false;
    if (closed_ || stopping_)
        return;
    if (error) {
        // A line without its end is never run.
        if (!line_.empty() || dropping_)
            server_.Log(peer_ + ": left in the middle of a line; its " +
                        std::to_string(dropping_ ? dropped_ : line_.size()) + " bytes are not run");
        line_.clear();
        dropping_ = false;
        if (error == asio::error::eof) {
            ended_ = true; // it may still take its answers
            CloseWhenDone();
        } else {
            Close();
        }
        return;
    }
    unread_ = std::string_view(chunk_.data(), bytes);
    KeepIdle();
    Take();
    Write();
    Read();
}

void Connection::Take()
{
    while (!unread_.empty() && Owed() < kMaxOwed && !closed_) {
        const std::size_t end = lineEnds_.Find(unread_); // a block's bytes may hold '\n'
        const std::string_view piece = unread_.substr(0, end);
        unread_.remove_prefix(end == std::string_view::npos ? unread_.size() : end + 1);
        if (!dropping_ && line_.size() + piece.size() > kMaxLineBytes) {
            dropping_ = true;
            dropped_ = line_.size();
            std::string().swap(line_);
        }
        if (dropping_) {
            dropped_ += piece.size();
            if (end != std::string_view::npos) {
                server_.Log(peer_ + ": a line of " + std::to_string(dropped_) +
                            " bytes dropped unread");
                session_.Dropped(dropped_);
                dropping_ = false;
            }
        } else if (end == std::string_view::npos) {
            line_.append(piece);
        } else if (line_.empty()) {
            RunLine(piece); // whole in this read: no copy
        } else {
            line_.append(piece);
            RunLine(line_);
            line_.clear();
        }
    }
}

void Connection::RunLine(std::string_view line)
{
    owed_ += session_.Execute(line, log_);
    server_.CheckTrace();
}

void Connection::Write()
{
    if (writingNow_ || closed_)
        return;
    if (written_ == writing_.size()) {
        if (owed_.empty()) {
            CloseWhenDone();
            return;
        }
        writing_.clear();
        if (writing_.capacity() > kMaxOwed)
            std::string().swap(writing_); // hold no more than a flood needed
        writing_.swap(owed_);
        written_ = 0;
    }
    writingNow_ = true;
    socket_.async_write_some(
        asio::buffer(writing_.data() + written_, writing_.size() - written_),
        [self = shared_from_this()](const asio::error_code &error, std::size_t bytes) {
            self->OnWritten(error, bytes);
        });
}

void Connection::OnWritten(const asio::error_code &error, std::size_t bytes)
{
    writingNow_ = false;
    if (closed_)
        return;
    written_ += bytes;
    if (bytes > 0)
        KeepIdle(); // a client taking its answers is not idle
    // Stopping cancels the socket's operations; a write it cut short goes on.
    if (error && error != asio::error::operation_aborted) {
        Close(); // the client is gone
        return;
    }
    // Taking answers may have made room to run what waits, and to read more.
    Take();
    Write();
    Read();
}

void Connection::CloseWhenDone()
{
    if ((ended_ || stopping_) && !writingNow_ && Owed() == 0)
        Close();
}

void Connection::KeepIdle()
{
    const auto &limit = server_.options().idleTimeout;
    if (!limit || closed_)
        return;
    idle_.expires_after(*limit);
    idle_.async_wait([self = shared_from_this()](const asio::error_code &error) {
        if (error || self->closed_)
            return;
        self->server_.Log(self->peer_ + ": silent for " +
                          std::to_string(self->server_.options().idleTimeout->count()) +
                          " s (--idle-timeout): closed");
        self->Close();
    });
}

void Connection::Stop()
{
    stopping_ = true;
    unread_ = {};
    line_.clear();
    asio::error_code ignored;
    socket_.cancel(ignored); // the read ends; a write goes on (OnWritten)
    Write();
}

void Connection::Close()
{
    if (closed_)
        return;
    closed_ = true;
    idle_.cancel();
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    server_.Closed(this);
}

// ---- Server ---------------------------------------------------------------------

int Server::Fail(const std::string &what, const asio::error_code &error)
{
    err_ << options_.name << ": " << what << ": " << error.message() << '\n';
    return kCannotListen;
}

int Server::Run()
{
    ListenAddress address;
    try {
        address = ParseListenAddress(options_.listen);
    } catch (const std::invalid_argument &e) {
        err_ << options_.name << ": --listen: " << frontend::Sentence(e.what()) << '\n';
        return kBadOptions;
    }
    if (options_.maxClients == 0) {
        err_ << options_.name << ": --max-clients: at least 1 client must be let in.\n";
        return kBadOptions;
    }

    const std::string where = "cannot listen on " + frontend::Printable(options_.listen);
    asio::error_code error;
    tcp::endpoint endpoint;
    const asio::ip::address ip = asio::ip::make_address(address.host, error);
    if (!error) {
        endpoint = tcp::endpoint(ip, address.port);
    } else {
        tcp::resolver resolver(io_);
        const auto found = resolver.resolve(address.host, std::to_string(address.port),
                                            tcp::resolver::passive, error);
        if (error)
            return Fail(where, error);
        endpoint = found.begin()->endpoint();
    }
    acceptor_.open(endpoint.protocol(), error);
    if (error)
        return Fail(where, error);
    // A restart may bind while the last run's connections linger. (On Windows
    // this option would let another program take the port too.)
    if constexpr (!platform::kWindows)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    acceptor_.bind(endpoint, error);
    if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return Fail(where, error);

    const tcp::endpoint bound = acceptor_.local_endpoint(error);
    out_ << "listening on " << Shown(bound) << std::endl;
    if (!out_) // no one would learn where it listens: it does not start
        return kCannotWrite;
    if (!bound.address().is_loopback())
        err_ << options_.name << ": listening on " << Shown(bound)
             << ", beyond this machine: SCPI has no authentication, so anyone who can "
                "reach this address can drive the board\n";

    std::unique_ptr<Advertisement> advertisement;
    if (options_.advertise)
        advertisement = Advertise(bound);

    if (options_.log)
        log_.emplace(options_.log);
    else
        log_.emplace([&err = err_](std::string_view text) { err << text << std::flush; });
    WaitForSignal();
    Accept();
    io_.run();
    log_.reset(); // what waits is written, for a moment at most
    return kServedAndStopped;
}

std::unique_ptr<Advertisement> Server::Advertise(const tcp::endpoint &bound)
{
    // Named after the board it serves; Avahi adds the host.
    const std::string name = "dacbench " + options_.identity.board + " board";
    try {
        auto advertisement = std::make_unique<Advertisement>(name, bound.port());
        err_ << options_.name << ": advertising \"" << name << "\" (" << kScpiServiceType
             << ", port " << bound.port() << ") through Avahi";
        if (bound.address().is_loopback())
            err_ << ", but it listens on " << Shown(bound)
                 << " alone: others who find it cannot connect (--listen 0.0.0.0:" << bound.port()
                 << " lets them)";
        err_ << '\n';
        return advertisement;
    } catch (const std::runtime_error &e) {
        err_ << options_.name << ": --advertise: not advertised: " << e.what()
             << "; serving without it\n";
        return nullptr;
    }
}

void Server::Accept()
{
    acceptor_.async_accept([this](const asio::error_code &error, tcp::socket socket) {
        if (stopping_)
            return;
        if (error) {
            Log("accepting a client: " + error.message());
            acceptPause_.expires_after(kAcceptPause);
            acceptPause_.async_wait([this](const asio::error_code &e) {
                if (!e && !stopping_)
                    Accept();
            });
            return;
        }
        asio::error_code ignored;
        const std::string peer = Shown(socket.remote_endpoint(ignored));
        if (connections_.size() >= options_.maxClients) {
            Refuse(std::move(socket), peer);
        } else {
            socket.set_option(tcp::no_delay(true), ignored); // answers go out at once
            platform::KeepAlive(static_cast<std::uintptr_t>(socket.native_handle()),
                                kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes);
            auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
            connections_.emplace(connection.get(), connection);
            Log(peer + ": connected (" + std::to_string(connections_.size()) + " of " +
                std::to_string(options_.maxClients) + ")");
            connection->Start();
        }
        Accept();
    });
}

void Server::Refuse(tcp::socket socket, const std::string &peer)
{
    Note(options_.name + ": " + peer + " refused: all " + std::to_string(options_.maxClients) +
         " connections are in use (--max-clients)");
    if (refusing_ >= kMaxRefusing) {
        asio::error_code ignored;
        socket.close(ignored);
        return;
    }
    std::make_shared<RefusedClient>(
        std::move(socket),
        FormatError(
            MakeError(ErrorClass::SystemError,
                      "all " + std::to_string(options_.maxClients) + " connections are in use")) +
            "\n",
        refusing_)
        ->Start();
}

void Server::WaitForSignal()
{
    signals_.async_wait([this](const asio::error_code &error, int signal) {
        if (error)
            return;
        if (stopping_) {
            CloseAll(); // a second signal: now
            return;
        }
        WaitForSignal(); // first: stopping may finish at once, and cancel this wait
        Stop(signal);
    });
}

void Server::Stop(int signal)
{
    Log(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + ": stopping");
    stopping_ = true;
    stoppedBy_ = signal;
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
    goodbye_.expires_after(kGoodbyeTime);
    goodbye_.async_wait([this](const asio::error_code &error) {
        if (!error)
            CloseAll();
    });
    for (const auto &[key, connection] : std::map(connections_))
        connection->Stop();
    FinishWhenEmpty();
}

void Server::CloseAll()
{
    for (const auto &[key, connection] : std::map(connections_))
        connection->Close();
}

void Server::CheckTrace()
{
    if (traceFailureSaid_ || !options_.traceFailure)
        return;
    const std::optional<std::string> failure = options_.traceFailure();
    if (!failure)
        return;
    traceFailureSaid_ = true;
    Note(options_.name + ": " + *failure + "; serving goes on, the requests unrecorded");
    for (const auto &[key, connection] : connections_)
        connection->Report(MakeError(ErrorClass::SystemError, *failure));
}

void Server::Closed(Connection *connection)
{
    Log(connection->Peer() + ": disconnected");
    connections_.erase(connection);
    FinishWhenEmpty();
}

void Server::FinishWhenEmpty()
{
    if (stopping_ && connections_.empty()) {
        goodbye_.cancel();
        signals_.cancel();
    }
}

} // namespace

ListenAddress ParseListenAddress(std::string_view text)
{
    const std::string quoted = "'" + frontend::Printable(text) + "'";
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        throw std::invalid_argument(quoted + " is not HOST:PORT");
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        throw std::invalid_argument(quoted + ": an IPv6 address goes in brackets, [::1]:5025");
    if (host.empty())
        throw std::invalid_argument(quoted + " names no host (127.0.0.1 is this machine alone)");
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
        throw std::invalid_argument(quoted +
                                    ": the port is a number, 0 to 65535 (0: any free one)");
    return {std::string(host), static_cast<std::uint16_t>(number)};
}

int Serve(const ServeOptions &options, std::ostream &out, std::ostream &err, int *stoppedBy)
{
    int status = 0;
    int error = 0;
    {
        Server server(options, out, err);
        status = server.Run();
        error = errno;
        if (stoppedBy != nullptr)
            *stoppedBy = server.StoppedBy();
    }
    if (status == kCannotWrite)
        errno = error; // the failed write's reason, for the caller to say
    return status;
}

} // namespace dacbench::scpi
