#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the bridge test host: one thread runs a poll loop
// that reads requests, hands them to the handler and writes the answers. Connections stay
// open between requests (keep-alive). Everything the handler does runs on that loop thread,
// which therefore plays the role of the shell's UI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::test_host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body of a request handed over as soon as its head has arrived (HttpServer::listen's
// `stream_body`). Loop thread only.
class BodyStream {
 public:
  struct State;
  explicit BodyStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Released unread: the rest of the body is skipped as it arrives, never kept.
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  // At most once. Hands the whole body to `done` once it has arrived (before returning, if it
  // has), or std::nullopt at once when the request announced more than `limit` bytes.
  void read(std::size_t limit, std::function<void(std::optional<std::string>)> done);

 private:
  std::shared_ptr<State> state_;
};

struct HttpRequest {
  std::string method;
  std::string target;                  // path and query, as on the request line
  HeaderList headers;                  // names as received
  std::string body;                    // empty when the body is streamed
  std::unique_ptr<BodyStream> stream;  // the body, for requests handed over at their head

  // Case-insensitive; null when absent.
  const std::string* header(std::string_view name) const;
  std::string_view path() const;
  std::string_view query() const;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
};

class HttpServer;

// Answers one request. Callable once, from any thread; the answer is written by the loop.
// Dropping it uncalled leaves the request unanswered (the connection stays open).
class Reply {
 public:
  void operator()(HttpResponse response) const;

 private:
  friend class HttpServer;
  struct Shared;
  Reply(std::shared_ptr<Shared> shared, std::uint64_t connection)
      : shared_(std::move(shared)), connection_(connection) {}
  std::shared_ptr<Shared> shared_;
  std::uint64_t connection_;
};

class HttpServer {
 public:
  using Handler = std::function<void(HttpRequest, Reply)>;
  // Whether a request, judged by its head, goes to the handler at once with its body as a
  // stream (no size limit of the server's own) rather than after the whole body arrived.
  using StreamBody = std::function<bool(const HttpRequest& head)>;

  // Binds 127.0.0.1:port (0 picks a free port).
  static Result<std::unique_ptr<HttpServer>> listen(std::uint16_t port, Handler handler,
                                                    StreamBody stream_body);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Any thread: runs the task on the loop thread.
  void post(std::function<void()> task);

  // Runs until stop() or, when watch_stdin is set, until standard input reaches its end.
  void run(bool watch_stdin);
  void stop();

 private:
  friend class Reply;
  struct Connection;
  HttpServer(int listen_fd, std::uint16_t port, Handler handler, StreamBody stream_body);
  void feed_body(Connection& connection);
  void accept_connections();
  void read_from(Connection& connection);
  void write_to(Connection& connection);
  void close_connection(std::uint64_t id);
  void answer(std::uint64_t connection, HttpResponse response);
  void run_posted_tasks();

  int listen_fd_;
  std::uint16_t port_;
  Handler handler_;
  StreamBody stream_body_;
  std::shared_ptr<Reply::Shared> shared_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t next_id_ = 1;
  bool stopping_ = false;
};

}  // namespace tavrolinde::test_host
