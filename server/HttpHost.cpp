// Why Beast on Asio rather than libmicrohttpd: the limits that keep hostile
// clients out need a total time for a request's headers (MHD only has an
// idle time-out), a minimum body rate, exact 414/431/413 answers counted on
// the bytes as they are read, and our own hand on how many connections are
// taken and from whom. Here every byte passes through code of ours before
// Beast's parser sees it, and every connection is ours to refuse or close.
//
// A connection lives on one strand: read the headers (scanned for the line,
// size and count limits as they arrive), hand them to Beast's parser, read
// the body under the route's limit, then hand the request to a worker pool
// and write the reply when the worker is done. Requests on one connection
// are read one after the other, so pipelined ones are answered in order.
#include "server/HttpHost.h"

#include <strings.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kReadSize = 16 * 1024;
// Body bytes the parser could not take yet (an unfinished chunk line):
// more than this and the body is broken, not slow.
constexpr size_t kMaxPending = 64 * 1024;
// After an error reply the client may still be sending; what it sends is
// read and dropped for a moment so that it sees the reply, not a reset.
constexpr size_t kDrainBytes = 256 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

std::string addressText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

template <class T>
struct IsTls : std::false_type {};
template <class T>
struct IsTls<asio::ssl::stream<T>> : std::true_type {};

class ConnectionBase {
public:
    virtual ~ConnectionBase() = default;
    virtual void onStop() = 0;  // from any thread
};

}  // namespace

struct HttpHost::Impl {
    Impl(const ListenOptions& o, const http::Routes& r)
        : options(o),
          routes(r),
          workers(o.workers),
          hashers(o.hashWorkers),
          ioc(static_cast<int>(o.ioThreads)),
          acceptor(asio::make_strand(ioc)),
          retry(acceptor.get_executor()),
          guard(ioc.get_executor()) {}

    void accept();
    void admitted(tcp::socket socket);
    bool admit(const std::string& address);
    void enrol(const std::shared_ptr<ConnectionBase>& connection);
    void release(ConnectionBase* connection, const std::string& address);
    bool reserveBody(size_t bytes);
    void releaseBody(size_t bytes) { bodyBytes -= bytes; }
    void stopNow();

    const ListenOptions& options;
    const http::Routes& routes;
    // Declared before the I/O side so that they outlive the connections
    // the I/O context still holds when it goes.
    std::mutex mutex;
    std::map<std::string, size_t> perAddress;
    std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> live;
    size_t total = 0;
    size_t cap = 0;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> bodyBytes{0};
    int port = 0;
    std::function<void(const FinishedRequest&)> onFinished;
    std::function<void(size_t)> onConnections;

    asio::thread_pool workers;
    asio::thread_pool hashers;
    asio::io_context ioc;
    std::optional<asio::ssl::context> ssl;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
};

namespace {

template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(HttpHost::Impl& host, Stream stream, std::string address, int port)
        : host_(host),
          stream_(std::move(stream)),
          timer_(stream_.get_executor()),
          address_(std::move(address)),
          port_(port),
          connectedAt_(Clock::now()) {}

    ~Connection() override {
        host_.releaseBody(reserved_);
        host_.release(this, address_);
    }

    void start() {
        if constexpr (IsTls<Stream>::value) {
            phase_ = Phase::Handshake;
            arm(connectedAt_ + seconds(host_.options.headerSeconds));
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const beast::error_code& ec) {
                                        if (ec) return self->closeNow();
                                        self->nextRequest();
                                    });
        } else {
            nextRequest();
        }
    }

    void onStop() override {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->phase_ == Phase::Idle || self->phase_ == Phase::Handshake) self->closeNow();
        });
    }

private:
    enum class Phase { Handshake, Idle, Header, Body, Working, Writing, Draining, Closed };
    enum class Scan { NeedMore, Done, LineTooLong, HeadersTooLarge };

    static Clock::duration seconds(int s) { return std::chrono::seconds(s); }

    void arm(Clock::time_point when) {
        ++armed_;
        timer_.expires_at(when);
        timer_.async_wait(
            [self = this->shared_from_this(), generation = armed_](const beast::error_code& ec) {
                if (!ec && generation == self->armed_) self->onTimeout();
            });
    }

    void disarm() {
        ++armed_;
        timer_.cancel();
    }

    // Slow and silent clients alike are cut off without a reply: writing
    // one to a client that does not read would only hold the socket longer.
    void onTimeout() { closeNow(); }

    void closeNow() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        disarm();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).close(ignored);
    }

    // Waits for the next request on this connection; bytes already here
    // (a pipelined request) start it at once.
    void nextRequest() {
        if (host_.stopping && buffer_.size() == 0) return closeNow();
        phase_ = Phase::Idle;
        firstRequest_ = requests_ == 0;
        req_ = http::Request();
        res_ = http::Response();
        parser_.reset();
        route_ = nullptr;
        scanned_ = lineStart_ = headerStart_ = lines_ = 0;
        requestLineDone_ = false;
        forceClose_ = false;
        if (buffer_.size() > 0) {
            beginHeader();
            return process();
        }
        buffer_.shrink_to_fit();
        Clock::time_point from = firstRequest_ ? connectedAt_ : Clock::now();
        arm(from + seconds(host_.options.idleSeconds));
        readMore();
    }

    void beginHeader() {
        phase_ = Phase::Header;
        firstByte_ = Clock::now();
        // The first request's clock started with the connection, so a TLS
        // handshake dragged out to the limit leaves no time for headers.
        requestStart_ = firstRequest_ ? connectedAt_ : Clock::now();
        arm(std::min(requestStart_ + seconds(host_.options.headerSeconds),
                     requestStart_ + seconds(host_.options.requestSeconds)));
    }

    void readMore() {
        stream_.async_read_some(buffer_.prepare(kReadSize),
                                [self = this->shared_from_this()](const beast::error_code& ec, size_t n) {
                                    self->onRead(ec, n);
                                });
    }

    void onRead(const beast::error_code& ec, size_t n) {
        if (phase_ == Phase::Closed) return;
        if (ec) return closeNow();
        buffer_.commit(n);
        if (phase_ == Phase::Idle) beginHeader();
        if (phase_ == Phase::Body) {
            bodyReceived_ += n;
            armBodyDeadline();
        }
        process();
    }

    void process() {
        if (phase_ == Phase::Header) {
            switch (scan()) {
                case Scan::NeedMore:
                    return readMore();
                case Scan::LineTooLong:
                    return refuse(414);
                case Scan::HeadersTooLarge:
                    return refuse(431);
                case Scan::Done:
                    return headerDone();
            }
        }
        if (phase_ == Phase::Body) feedBody();
    }

    // Looks at the bytes as they come, before any parser holds them: the
    // request line, then the header lines, each limit checked on what has
    // arrived so far, so nothing past a limit is ever kept.
    Scan scan() {
        const char* data = static_cast<const char*>(buffer_.data().data());
        const size_t size = buffer_.size();
        for (; scanned_ < size; ++scanned_) {
            if (data[scanned_] != '\n') continue;
            size_t length = scanned_ - lineStart_;
            if (length > 0 && data[scanned_ - 1] == '\r') --length;
            if (!requestLineDone_) {
                if (length > kMaxRequestLine) return Scan::LineTooLong;
                requestLineDone_ = true;
                headerStart_ = scanned_ + 1;
            } else if (length == 0) {
                headerEnd_ = scanned_ + 1;
                ++scanned_;
                return Scan::Done;
            } else {
                if (++lines_ > kMaxHeaderLines) return Scan::HeadersTooLarge;
                if (scanned_ + 1 - headerStart_ > kMaxHeaderBytes) return Scan::HeadersTooLarge;
            }
            lineStart_ = scanned_ + 1;
        }
        if (!requestLineDone_ && size - lineStart_ > kMaxRequestLine + 1) return Scan::LineTooLong;
        if (requestLineDone_ && size - headerStart_ > kMaxHeaderBytes + 2) return Scan::HeadersTooLarge;
        return Scan::NeedMore;
    }

    void headerDone() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestLine + kMaxHeaderBytes + 64));
        parser_->body_limit(boost::none);
        parser_->eager(true);
        beast::error_code ec;
        size_t used = parser_->put(asio::buffer(buffer_.data().data(), headerEnd_), ec);
        if (ec || used != headerEnd_ || !parser_->is_header_done()) return refuse(400);
        buffer_.consume(used);
        ++requests_;

        auto& message = parser_->get();
        req_.method = std::string(message.method_string());
        req_.target = std::string(message.target());
        if (message.version() != 10 && message.version() != 11) return refuse(505);
        req_.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        for (const auto& field : message) {
            req_.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        }
        http::splitTarget(req_.target, req_.path, req_.params);
        req_.remote_addr = address_;
        req_.remote_port = port_;
        keepAlive_ = message.keep_alive();
        route_ = host_.routes.find(req_.method, req_.path, req_.matches);
        const size_t limit = route_ ? route_->bodyLimit : 0;

        if (parser_->is_done()) return dispatch();
        boost::optional<std::uint64_t> declared = parser_->content_length();
        if ((declared && *declared > limit) || limit == 0) return tooLarge();
        size_t wanted = declared ? static_cast<size_t>(*declared) : limit;
        if (!host_.reserveBody(wanted)) {
            forceClose_ = true;
            return refuse(503);
        }
        reserved_ = wanted;
        parser_->body_limit(limit);
        phase_ = Phase::Body;
        bodyStart_ = Clock::now();
        bodyReceived_ = buffer_.size();
        armBodyDeadline();
        if (::strcasecmp(req_.get_header_value("Expect").c_str(), "100-continue") == 0 &&
            buffer_.size() == 0) {
            phase_ = Phase::Writing;
            asio::async_write(stream_, asio::buffer(kContinue, sizeof(kContinue) - 1),
                              [self = this->shared_from_this()](const beast::error_code& writeError, size_t) {
                                  if (writeError || self->phase_ == Phase::Closed) return self->closeNow();
                                  self->phase_ = Phase::Body;
                                  self->readMore();
                              });
            return;
        }
        feedBody();
    }

    // The body must come at the minimum rate once its first seconds are
    // over, and within the request's total time.
    void armBodyDeadline() {
        Clock::time_point limit = requestStart_ + seconds(host_.options.requestSeconds);
        if (host_.options.minBodyRate > 0) {
            auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(bodyReceived_) / static_cast<double>(host_.options.minBodyRate)));
            limit = std::min(limit, bodyStart_ + seconds(kBodyGraceSeconds) + earned);
        }
        arm(limit);
    }

    void feedBody() {
        while (buffer_.size() > 0 && !parser_->is_done()) {
            beast::error_code ec;
            size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == bhttp::error::need_more) break;
            if (ec == bhttp::error::body_limit) return tooLarge();
            if (ec) {
                forceClose_ = true;
                return refuse(400);
            }
            if (used == 0) break;
        }
        if (parser_->is_done()) {
            req_.body = std::move(parser_->get().body());
            return dispatch();
        }
        if (buffer_.size() >= kMaxPending) {
            forceClose_ = true;
            return refuse(400);
        }
        readMore();
    }

    // Over the route's limit, or a body where the route takes none: nothing
    // more is read. A route with a body answers in its own words (its
    // reader says the body was too large), one without gets a plain 413,
    // and a path we do not serve its 404.
    void tooLarge() {
        forceClose_ = true;
        if (parser_) parser_->get().body().clear();
        if (!route_) return refuse(404);
        if (route_->bodyLimit == 0) return refuse(413);
        req_.body.clear();
        req_.bodyTooLarge = true;
        dispatch();
    }

    void refuse(int status) {
        forceClose_ = true;
        host_.routes.refuse(req_, res_, status);
        write();
    }

    void dispatch() {
        phase_ = Phase::Working;
        disarm();
        auto run = [self = this->shared_from_this()] {
            self->host_.routes.dispatch(self->route_, self->req_, self->res_);
            asio::post(self->stream_.get_executor(), [self] { self->write(); });
        };
        if (route_ && route_->pool == http::Pool::Hashing) {
            asio::post(host_.hashers, std::move(run));
        } else {
            asio::post(host_.workers, std::move(run));
        }
    }

    void write() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Writing;
        disarm();
        std::string connection = res_.get_header_value("Connection");
        bool close =
            !keepAlive_ || forceClose_ || host_.stopping || ::strcasecmp(connection.c_str(), "close") == 0;
        if (res_.status < 100 || res_.status > 599) {
            res_ = http::Response();
            res_.status = 500;
        }
        reply_.emplace();
        reply_->version(req_.version == "HTTP/1.0" ? 10 : 11);
        reply_->result(static_cast<unsigned>(res_.status));
        try {
            for (const auto& header : res_.headers) {
                if (::strcasecmp(header.first.c_str(), "Connection") == 0 ||
                    ::strcasecmp(header.first.c_str(), "Content-Length") == 0 ||
                    ::strcasecmp(header.first.c_str(), "Transfer-Encoding") == 0)
                    continue;
                reply_->insert(header.first, header.second);
            }
        } catch (const std::exception&) {
            // A header Beast will not write: the reply goes out without any.
            reply_->clear();
        }
        if constexpr (IsTls<Stream>::value) {
            reply_->set(bhttp::field::strict_transport_security, "max-age=31536000");
        }
        replyBytes_ = res_.body.size();
        reply_->set(bhttp::field::content_length, std::to_string(replyBytes_));
        if (req_.method != "HEAD") reply_->body() = std::move(res_.body);
        reply_->keep_alive(!close);
        // A reply that does not go out within the request time is given up.
        arm(Clock::now() + seconds(host_.options.requestSeconds));
        bhttp::async_write(stream_, *reply_,
                           [self = this->shared_from_this(), close](const beast::error_code& ec, size_t) {
                               self->written(ec, close);
                           });
    }

    void written(const beast::error_code& ec, bool close) {
        if (host_.onFinished) {
            FinishedRequest done;
            done.method = req_.method;
            done.path = req_.path;
            done.route = route_ ? route_->name : host_.routes.nameOf(req_.method, req_.path);
            done.status = res_.status;
            done.bytes = replyBytes_;
            done.ms = std::chrono::duration<double, std::milli>(Clock::now() - firstByte_).count();
            done.peer = address_;
            host_.onFinished(done);
        }
        reply_.reset();
        host_.releaseBody(reserved_);
        reserved_ = 0;
        req_.body.clear();
        req_.body.shrink_to_fit();
        if (ec || phase_ == Phase::Closed) return closeNow();
        if (close) return drain();
        nextRequest();
    }

    // Half-closes and reads what the client still sends for a moment, so
    // that the reply is not lost to a reset; then closes.
    void drain() {
        phase_ = Phase::Draining;
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.clear();
        drained_ = 0;
        arm(Clock::now() + kDrainTime);
        drainMore();
    }

    void drainMore() {
        beast::get_lowest_layer(stream_).async_read_some(
            buffer_.prepare(4096), [self = this->shared_from_this()](const beast::error_code& ec, size_t n) {
                if (ec || self->phase_ == Phase::Closed) return self->closeNow();
                self->drained_ += n;
                if (self->drained_ > kDrainBytes) return self->closeNow();
                self->drainMore();
            });
    }

    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

    HttpHost::Impl& host_;
    Stream stream_;
    asio::steady_timer timer_;
    uint64_t armed_ = 0;
    std::string address_;
    int port_;
    Phase phase_ = Phase::Idle;
    Clock::time_point connectedAt_;
    Clock::time_point requestStart_{};
    Clock::time_point bodyStart_{};
    Clock::time_point firstByte_{};
    size_t bodyReceived_ = 0;
    size_t replyBytes_ = 0;
    size_t reserved_ = 0;
    size_t drained_ = 0;
    uint64_t requests_ = 0;
    bool firstRequest_ = true;
    bool keepAlive_ = true;
    bool forceClose_ = false;

    beast::flat_buffer buffer_;
    size_t scanned_ = 0;
    size_t lineStart_ = 0;
    size_t headerStart_ = 0;
    size_t headerEnd_ = 0;
    size_t lines_ = 0;
    bool requestLineDone_ = false;

    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::optional<bhttp::response<bhttp::string_body>> reply_;
    const http::Route* route_ = nullptr;
    http::Request req_;
    http::Response res_;
};

}  // namespace

void HttpHost::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](const beast::error_code& ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors or a like shortage: wait a little instead
            // of spinning on a listening socket that stays readable.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](const beast::error_code& waited) {
                if (!waited && !stopping) accept();
            });
            return;
        }
        admitted(std::move(socket));
        accept();
    });
}

void HttpHost::Impl::admitted(tcp::socket socket) {
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    std::string address = addressText(peer.address());
    // Over a cap the connection is closed at once: a queue of waiting
    // sockets is what let idle clients take the old server down.
    if (!admit(address)) {
        socket.close(ec);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (ssl) {
        auto connection = std::make_shared<Connection<asio::ssl::stream<tcp::socket>>>(
            *this, asio::ssl::stream<tcp::socket>(std::move(socket), *ssl), address, peer.port());
        enrol(connection);
        connection->start();
    } else {
        auto connection =
            std::make_shared<Connection<tcp::socket>>(*this, std::move(socket), address, peer.port());
        enrol(connection);
        connection->start();
    }
}

bool HttpHost::Impl::admit(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t& mine = perAddress[address];
    if (total >= cap || mine >= options.maxPerAddress) {
        if (mine == 0) perAddress.erase(address);
        return false;
    }
    ++mine;
    ++total;
    if (onConnections) onConnections(total);
    return true;
}

void HttpHost::Impl::enrol(const std::shared_ptr<ConnectionBase>& connection) {
    std::lock_guard<std::mutex> lock(mutex);
    live[connection.get()] = connection;
}

void HttpHost::Impl::release(ConnectionBase* connection, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    live.erase(connection);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    if (total > 0) --total;
    if (onConnections) onConnections(total);
    // The last connection of a stopping server lets the I/O threads end.
    if (stopping && live.empty()) {
        asio::post(ioc, [this] {
            std::lock_guard<std::mutex> held(mutex);
            guard.reset();
        });
    }
}

bool HttpHost::Impl::reserveBody(size_t bytes) {
    size_t used = bodyBytes.load();
    do {
        if (used + bytes > kBodyBudget) return false;
    } while (!bodyBytes.compare_exchange_weak(used, used + bytes));
    return true;
}

void HttpHost::Impl::stopNow() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& entry : live) {
            if (auto connection = entry.second.lock()) open.push_back(connection);
        }
        if (live.empty()) guard.reset();
    }
    for (auto& connection : open) connection->onStop();
}

HttpHost::HttpHost(const ListenOptions& options)
    : options_(options), impl_(std::make_unique<Impl>(options_, routes_)) {
    // Every connection is a descriptor: take all the process may have, and
    // keep the cap below it with room for the database and the log.
    rlimit limit{};
    size_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        descriptors = limit.rlim_cur == RLIM_INFINITY ? size_t(1) << 20 : static_cast<size_t>(limit.rlim_cur);
    }
    size_t reserve = std::min<size_t>(128, descriptors / 4);
    impl_->cap = std::min(options_.maxConnections, descriptors - reserve);
}

HttpHost::~HttpHost() = default;

int HttpHost::port() const { return impl_->port; }

size_t HttpHost::maxConnections() const { return impl_->cap; }

bool HttpHost::bind(std::string& problem, bool& inUse) {
    inUse = false;
    const bool v6 = options_.host.find(':') != std::string::npos;
    const std::string where =
        (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(options_.port);
    if (tls()) {
        try {
            impl_->ssl.emplace(asio::ssl::context::tls_server);
            impl_->ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
            impl_->ssl->use_certificate_chain_file(options_.tlsCert);
            impl_->ssl->use_private_key_file(options_.tlsKey, asio::ssl::context::pem);
            // Idle connections give their TLS buffers back.
            SSL_CTX_set_mode(impl_->ssl->native_handle(), SSL_MODE_RELEASE_BUFFERS);
        } catch (const std::exception&) {
            impl_->ssl.reset();
            problem = "cannot load the TLS certificate or key";
            return false;
        }
    }
    beast::error_code ec;
    tcp::resolver resolver(impl_->ioc);
    auto found = resolver.resolve(options_.host, std::to_string(options_.port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        problem = "cannot listen on " + where + ": unknown address";
        return false;
    }
    tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only lets a restart bind over connections of the last
    // run in TIME_WAIT; a port another server listens on stays refused.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
        inUse = true;
        problem = "cannot listen on " + where + ": the address is already in use";
        return false;
    }
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        problem = "cannot listen on " + where + ": " + ec.message();
        return false;
    }
    impl_->port = acceptor.local_endpoint(ec).port();
    return true;
}

bool HttpHost::run() {
    if (!impl_->acceptor.is_open()) return false;
    impl_->accept();
    // An exception out of a completion handler ends only that handler's
    // work; the thread goes back to serving the others.
    auto serve = [this] {
        for (;;) {
            try {
                impl_->ioc.run();
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kavrel2048-server: connection failed: %s\n", e.what());
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < std::max<size_t>(1, options_.ioThreads); ++i) threads.emplace_back(serve);
    serve();
    for (std::thread& thread : threads) thread.join();
    impl_->workers.join();
    impl_->hashers.join();
    return true;
}

void HttpHost::onFinished(std::function<void(const FinishedRequest&)> hear) {
    impl_->onFinished = std::move(hear);
}

void HttpHost::onConnections(std::function<void(size_t)> hear) { impl_->onConnections = std::move(hear); }

void HttpHost::stop() {
    // On the acceptor's strand, where its accepts complete.
    asio::post(impl_->acceptor.get_executor(), [impl = impl_.get()] { impl->stopNow(); });
}

}  // namespace server
