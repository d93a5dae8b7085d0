/*
 * Serves HTTP/1.1 over loopback from a single-threaded poll loop, handing each parsed request to a
 * handler with a Reply for answering later. Bytes go from read_from through the parser to the
 * handler, and come back through a posted task, answer and write_to. Other threads reach the loop
 * only through Shared, whose pipe wakes poll; connections and body streams have no lock and belong
 * to the loop's thread. Connections are looked up by id because nearly any step may close one, so
 * a Connection reference must not be used after such a call without a fresh lookup.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tavrolinde::test_host {

namespace {

// Compared with the bytes buffered while the blank line that ends the head has not come yet.
constexpr std::size_t max_head_size = 64 * 1024;
// Applies only to bodies gathered whole in memory; a streamed body is held to the limit its reader
// passes to BodyStream::read.
constexpr std::size_t max_body_size = 64 * 1024 * 1024;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The result is a view into the caller's text, so that text must outlive it; text of only blanks
// gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Status";
  }
}

void set_nonblocking(int fd) {
  // Reads the current flags first so that setting O_NONBLOCK keeps the others.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads errno, so call it before any other system call can overwrite the value. Callers with
// another result type take the error out and wrap it again.
Result<void> os_failure(std::string_view what) {
  return fail(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

// Returns the first match in arrival order, or null. The pointer leads into the request's own
// headers and lasts no longer than they do.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

std::string_view HttpRequest::path() const {
  std::string_view t = target;
  // Without a '?' find gives npos and substr returns the whole target; "/a?b=1" gives "/a" here
  // and "b=1" from query().
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
  std::string_view t = target;
  const auto mark = t.find('?');
  return mark == std::string_view::npos ? std::string_view{} : t.substr(mark + 1);
}

// What replies and posted tasks share with the loop; outlives the server if a worker still
// holds a Reply.
struct Reply::Shared {
  std::mutex mutex;
  HttpServer* server = nullptr;  // null once the server is gone
  std::vector<std::function<void()>> tasks;
  int wake_read = -1;
  int wake_write = -1;

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    // The destructor clears server under this same mutex before it closes the pipe, so the write
    // below cannot hit a closed descriptor. Tasks that come too late are dropped.
    if (server == nullptr) return;
    tasks.push_back(std::move(task));
    const char byte = 1;
    // A full pipe already means "wake up"; nothing else to do.
    [[maybe_unused]] auto written = ::write(wake_write, &byte, 1);
  }
};

// Only queues the answer, even when called on the loop's thread, so a handler that replies at once
// does not re-enter the parser. The task takes copies of the members because the Reply may be gone
// when it runs. Call it once per request: each call queues an answer of its own.
void Reply::operator()(HttpResponse response) const {
  auto shared = shared_;
  const auto connection = connection_;
  shared->post([shared, connection, response = std::move(response)]() mutable {
    if (shared->server != nullptr) shared->server->answer(connection, std::move(response));
  });
}

// A streamed body between the socket and its reader.
struct BodyStream::State {
  std::size_t length = 0;     // announced by Content-Length
  std::size_t remaining = 0;  // still to come from the socket
  std::string data;           // kept only while someone may read it
  bool skipping = false;      // nobody will read it: arriving bytes are dropped
  // Empty until read() is called, and emptied again once the body is delivered.
  std::function<void(std::optional<std::string>)> done;

  void take(std::string_view bytes) {
    // The caller must pass at most `remaining` bytes, or this unsigned count wraps; feed_body cuts
    // its input to fit.
    remaining -= bytes.size();
    if (!skipping) data.append(bytes);
    finish_if_complete();
  }
  void finish_if_complete() {
    // Delivery needs both the last byte and a reader, in either order, so take() and read() each
    // end with this check. A body of length 0 is delivered as soon as read() is called.
    if (remaining != 0 || !done) return;
    // Moved out before the call, so the callback runs once and whatever it captured is released
    // afterwards.
    auto finish = std::move(done);
    done = nullptr;
    finish(std::move(data));
  }
  void skip() {
    skipping = true;
    data.clear();
    // clear() alone would keep the buffer's memory.
    data.shrink_to_fit();
  }
};

BodyStream::~BodyStream() {
  // If read() was called, `done` waits in the state, which the connection keeps alive while bytes
  // are due, so the reader may drop this object early. Otherwise the rest is discarded as it
  // comes.
  if (!state_->done) state_->skip();
}

void BodyStream::read(std::size_t limit, std::function<void(std::optional<std::string>)> done) {
  // Judged by the announced length, before the bytes arrive: with length 10 and limit 5 the
  // callback gets nullopt at once. The 10 bytes are still taken off the socket, since the next
  // request begins after them.
  if (state_->length > limit) {
    state_->skip();
    done(std::nullopt);
    return;
  }
  state_->done = std::move(done);
  state_->finish_if_complete();
}

struct HttpServer::Connection {
  int fd = -1;
  std::uint64_t id = 0;
  std::string in;
  std::shared_ptr<BodyStream::State> streaming;  // the body being streamed, until it is in
  std::string out;
  bool waiting = false;  // a request is with the handler; later ones wait in `in`
  // Set by answer() once the last answer is in `out`; write_to closes the connection when `out` is
  // empty.
  bool close_after_write = false;
  // Set while parsing, when this request must be the connection's last; answer() turns it into
  // close_after_write.
  bool close_after_answer = false;
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

Result<std::unique_ptr<HttpServer>> HttpServer::listen(std::uint16_t port, Handler handler,
                                                       StreamBody stream_body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Unexpected{os_failure("socket").error()};
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    // The message is built before close(), which may change errno.
    auto failure = os_failure("bind 127.0.0.1");
    ::close(fd);
    return Unexpected{failure.error()};
  }
  socklen_t length = sizeof address;
  // With port 0 the system picks a free port; reading the address back gives the real number.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  set_nonblocking(fd);
  return std::unique_ptr<HttpServer>(
      new HttpServer(fd, ntohs(address.sin_port), std::move(handler), std::move(stream_body)));
}

HttpServer::HttpServer(int listen_fd, std::uint16_t port, Handler handler, StreamBody stream_body)
    : listen_fd_(listen_fd),
      port_(port),
      handler_(std::move(handler)),
      stream_body_(std::move(stream_body)),
      shared_(std::make_shared<Reply::Shared>()) {
  int fds[2];
  // Both ends are non-blocking: post() writes while holding the mutex and must not stall on a full
  // pipe, and run_posted_tasks reads until the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    shared_->wake_read = fds[0];
    shared_->wake_write = fds[1];
  }
  shared_->server = this;
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->server = nullptr;
    // Tasks still queued are dropped without running. A queued reply holds a pointer to the Shared
    // that holds it, so clearing the list also breaks that cycle.
    shared_->tasks.clear();
  }
  connections_.clear();
  ::close(listen_fd_);
  ::close(shared_->wake_read);
  ::close(shared_->wake_write);
}

void HttpServer::post(std::function<void()> task) {
  shared_->post(std::move(task));
}

void HttpServer::stop() {
  // Setting the flag in a posted task keeps it on the loop's thread and wakes a poll that would
  // otherwise sleep on. The current round is finished before run() returns.
  post([this] { stopping_ = true; });
}

void HttpServer::run(bool watch_stdin) {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  while (!stopping_) {
    fds.clear();
    ids.clear();
    // Slots 0 to 2 are fixed as listener, wake pipe and stdin, and connection i is at 3 + i with
    // its id in ids[i]. poll ignores an entry whose descriptor is -1, so the slots stay put when
    // stdin is not watched.
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({shared_->wake_read, POLLIN, 0});
    fds.push_back({watch_stdin ? 0 : -1, POLLIN, 0});
    for (const auto& [id, connection] : connections_) {
      fds.push_back({connection->fd,
                     static_cast<short>(POLLIN | (connection->out.empty() ? 0 : POLLOUT)), 0});
      ids.push_back(id);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) {
      char buffer[256];
      // Input on stdin is thrown away; only its end or an error counts, and it ends the loop.
      if (::read(0, buffer, sizeof buffer) <= 0) return;  // the parent is gone
    }
    if (fds[1].revents != 0) run_posted_tasks();
    if (fds[0].revents != 0) accept_connections();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const short events = fds[3 + i].revents;
      if (events == 0) continue;
      auto found = connections_.find(ids[i]);
      if (found == connections_.end()) continue;  // closed by a posted task
      if (events & POLLOUT) write_to(*found->second);
      // Looked up again because write_to closes the connection on a send error or after its last
      // answer.
      found = connections_.find(ids[i]);
      if (found != connections_.end() && (events & (POLLIN | POLLHUP | POLLERR))) {
        read_from(*found->second);
      }
    }
  }
}

void HttpServer::run_posted_tasks() {
  char buffer[512];
  // The pipe is emptied before the tasks are taken. In the other order, a task posted in between
  // would lose its wake-up byte and could sit in the list while poll sleeps.
  while (::read(shared_->wake_read, buffer, sizeof buffer) > 0) {
  }
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(shared_->mutex);
    tasks.swap(shared_->tasks);
  }
  // Runs without the mutex, so a task may itself post; what it posts waits for the next round.
  for (auto& task : tasks) task();
}

void HttpServer::accept_connections() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Usually the queue is just empty. After another error poll reports the listener again if
    // connections are still pending.
    if (fd < 0) return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // Ids count up and are not taken from the descriptor, which the system reuses, so a late reply
    // cannot reach a newer connection.
    connection->id = next_id_++;
    connections_.emplace(connection->id, std::move(connection));
  }
}

void HttpServer::close_connection(std::uint64_t id) {
  connections_.erase(id);
}

void HttpServer::read_from(Connection& connection) {
  const std::uint64_t id = connection.id;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(connection.fd, buffer, sizeof buffer);
    if (n > 0) {
      connection.in.append(buffer, static_cast<std::size_t>(n));
      // A streamed body is handed on (or dropped) as it comes, so it never piles up here.
      if (connection.streaming) feed_body(connection);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    close_connection(id);  // end of stream or error
    return;
  }

  // Hand over at most one request at a time per connection, so answers keep request order.
  while (!connection.waiting && !connection.streaming) {
    const auto head_end = connection.in.find("\r\n\r\n");
    if (head_end == std::string::npos) {
      if (connection.in.size() > max_head_size) {
        // Set before answer(), which reads it to choose the Connection header and to leave the
        // remaining input unparsed. answer() may destroy the connection, hence the return straight
        // after.
        connection.close_after_answer = true;
        connection.waiting = true;
        answer(id, {431, {{"Content-Type", "text/plain"}}, "request head too large"});
      }
      return;
    }
    std::string_view head(connection.in.data(), head_end);
    HttpRequest request;
    bool valid = true;
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto last_space = request_line.rfind(' ');
    // Two separate spaces are needed. In "GET / HTTP/1.1" they are at 3 and 5, so the target is
    // the 1 character from position 4; a line with one space is refused.
    if (first_space == std::string_view::npos || last_space == first_space) {
      valid = false;
    } else {
      request.method = request_line.substr(0, first_space);
      request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
      if (request_line.substr(last_space + 1) != "HTTP/1.1") connection.close_after_answer = true;
    }
    std::size_t content_length = 0;
    bool chunked = false;
    while (valid && line_end != std::string_view::npos) {
      const auto start = line_end + 2;
      // The head was cut before its final blank line, so the last header has no line end: find
      // gives npos, the line runs to the end of the head, and the loop stops.
      line_end = head.find("\r\n", start);
      std::string_view line =
          head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        valid = false;
        break;
      }
      std::string name(line.substr(0, colon));
      std::string value(trim(line.substr(colon + 1)));
      if (equal_ignoring_case(name, "Content-Length")) {
        auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), content_length);
        // The whole value must be a number that fits, so "12x", an empty value and an overflow all
        // give 400.
        if (error != std::errc{} || end != value.data() + value.size()) valid = false;
      } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
        // Any transfer encoding counts, as no decoder exists here; the request is answered with
        // 501.
        chunked = true;
      } else if (equal_ignoring_case(name, "Connection") && equal_ignoring_case(value, "close")) {
        connection.close_after_answer = true;
      }
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    // The callback sees a request with its headers but no body yet, and is not asked about one
    // that will be refused.
    const bool streamed = valid && !chunked && stream_body_ && stream_body_(request);
    if (!valid || chunked || (!streamed && content_length > max_body_size)) {
      // The refused request's body is not skipped, so the start of a next request is unknown and
      // the connection has to end.
      connection.close_after_answer = true;
      connection.waiting = true;
      const int status = !valid ? 400 : chunked ? 501 : 413;
      answer(id, {status, {{"Content-Type", "text/plain"}}, "request not understood"});
      return;
    }
    const std::size_t body_start = head_end + 4;
    if (streamed) {
      // `head` and `request_line` point into this buffer and must not be used from here on.
      connection.in.erase(0, body_start);
      auto state = std::make_shared<BodyStream::State>();
      state->length = state->remaining = content_length;
      connection.streaming = state;
      request.stream = std::make_unique<BodyStream>(state);
      connection.waiting = true;
      // Part or all of the body may have come with the head. If all of it did, `streaming` is
      // already cleared here, and the request's BodyStream keeps the state alive.
      feed_body(connection);
      handler_(std::move(request), Reply(shared_, id));
      if (!connections_.contains(id)) return;
      continue;
    }
    // Nothing has been removed from the buffer, so the head is parsed anew when more bytes come,
    // and stream_body_ may be asked again about the same request.
    if (connection.in.size() - body_start < content_length) return;  // body still arriving
    request.body = connection.in.substr(body_start, content_length);
    connection.in.erase(0, body_start + content_length);
    connection.waiting = true;
    handler_(std::move(request), Reply(shared_, id));
    // The handler may have answered (and even closed the connection) already.
    if (!connections_.contains(id)) return;
  }
}

void HttpServer::feed_body(Connection& connection) {
  // This copy keeps the state alive through the reader's callback and the reset below.
  auto state = connection.streaming;
  // Bytes past the body stay in the buffer as the start of the next request.
  const std::size_t n = std::min(state->remaining, connection.in.size());
  if (n > 0) {
    state->take(std::string_view(connection.in).substr(0, n));
    connection.in.erase(0, n);
  }
  if (state->remaining == 0) connection.streaming.reset();
}

void HttpServer::answer(std::uint64_t id, HttpResponse response) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;  // the peer went away meanwhile
  Connection& connection = *found->second;
  std::string& out = connection.out;
  out += "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // Content-Length and Connection are added here, so a handler's own headers should leave them
  // out.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += connection.close_after_answer ? "Connection: close\r\n\r\n"
                                       : "Connection: keep-alive\r\n\r\n";
  out += response.body;
  // An answer may go out before a streamed body is fully in; the next request then still waits,
  // because read_from also checks `streaming`.
  connection.waiting = false;
  if (connection.close_after_answer) connection.close_after_write = true;
  // May destroy the connection, so the check below looks up the id before it touches the
  // reference.
  write_to(connection);
  // A request that arrived behind this one may be complete already.
  if (connections_.contains(id) && !connection.close_after_write) read_from(connection);
}

void HttpServer::write_to(Connection& connection) {
  while (!connection.out.empty()) {
    const ssize_t n =
        ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      connection.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    // The socket is full: the rest stays in `out`, which makes run() ask poll for POLLOUT and call
    // this again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    close_connection(connection.id);
    return;
  }
  if (connection.close_after_write) close_connection(connection.id);
}

}  // namespace tavrolinde::test_host
