/*
 * Runs an HTTP server through cpp-httplib that serves the embedded page files and a JSON API for
 * compiling, running and fitting models. Requests that carry work pass through a RunQueue sized by
 * --runs or the processor count. A client that accepts server-sent events gets its work done on a
 * separate thread, whose events the connection's thread writes out; any other client blocks in the
 * handler until the whole answer is ready. An Origin check refuses cross-site requests before
 * routing, and a signal thread stops the server on SIGINT or SIGTERM.
 */
#include "serve.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "embedded_files.h"
#include "morvel/case_file.h"
#include "morvel/error.h"
#include "run_queue.h"
#include "serve_api.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): for posix_spawnp

namespace morvel::cli {
namespace {

// Counts the processors in this process's affinity mask and falls back to the hardware count; the
// result is never less than one.
int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1U, std::thread::hardware_concurrency());
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// Accepts a dotted IPv4 address, or an IPv6 address in brackets as it appears in a Host header,
// such as [::1].
bool IsAddress(const std::string& name) {
  unsigned char address[16];
  if (inet_pton(AF_INET, name.c_str(), address) == 1) return true;
  return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
         inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1;
}

// A page of this server sends its own address as its origin. Another site's page, also one
// whose name was made to resolve to this machine, sends a name that is not this server's.
bool IsOwnOrigin(const std::string& origin, const std::string& hostHeader,
                 const std::string& host) {
  if (hostHeader.empty() || origin != "http://" + hostHeader) return false;
  // The port is cut after the last colon unless the header ends in ']', which is a bracketed IPv6
  // address without a port: [::1]:8765 gives [::1], while [::1] stays whole.
  const std::size_t colon = hostHeader.rfind(':');
  const std::string name = colon == std::string::npos || hostHeader.back() == ']'
                               ? hostHeader
                               : hostHeader.substr(0, colon);
  return name == "localhost" || name == host || IsAddress(name);
}

std::string MediaType(std::string_view name) {
  const auto ends = [&](std::string_view suffix) { return name.ends_with(suffix); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".csv")) return "text/csv; charset=utf-8";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void Send(httplib::Response& res, const ApiReply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType);
}

// One server-sent event; every line of the data goes into a line of its own, which the client
// joins again with line breaks.
std::string EventText(const std::string& event, const std::string& data) {
  // For data "a\nb" this gives "event: x\ndata: a\ndata: b\n\n", and the blank line ends the
  // event; when no newline is left, end is npos and substr takes the rest.
  std::string text = "event: " + event + "\n";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find('\n', start);
    text += "data: " + data.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text + "\n";
}

// A run or fit whose client follows it as server-sent events: "queued" with its position,
// "started", "progress", then "result" or "error". When the client goes (the page closed, the
// Cancel button), a write fails and the work is cancelled.
class StreamedWork {
 public:
  StreamedWork(RunQueue& queue, ApiWork work, int processors)
      : queue_(queue), work_(std::move(work)), processors_(processors) {}
  StreamedWork(const StreamedWork&) = delete;
  StreamedWork& operator=(const StreamedWork&) = delete;
  // Cancels the work and wakes the queue so that a worker still waiting in Enter sees the
  // cancellation and returns, then joins the thread before the members it uses are destroyed.
  ~StreamedWork() {
    cancel_.Cancel();
    queue_.Wake();
    if (thread_.joinable()) thread_.join();
  }

  bool Stream(httplib::DataSink& sink) {
    thread_ = std::thread([this] { Work(); });
    for (;;) {
      std::deque<std::string> events;
      bool finished = false;
      {
        std::unique_lock lock(mutex_);
        // The wait ends at least every second, to try the connection with a comment line.
        changed_.wait_for(lock, std::chrono::seconds(1),
                          [&] { return !events_.empty() || finished_; });
        // Events are taken out under the lock and written after it is released, so a slow client
        // does not hold up Report in the worker.
        events.swap(events_);
        finished = finished_;
      }
      // A line starting with ':' is a comment that the client ignores; writing one every idle
      // second detects a closed connection even when the work reports nothing.
      if (events.empty() && !finished) events.emplace_back(": still here\n\n");
      for (const std::string& event : events) {
        // A failed write means the client has gone; cancelling and waking lets the worker stop
        // early, whether it is queued or running.
        if (!sink.write(event.data(), event.size())) {
          cancel_.Cancel();
          queue_.Wake();
          return false;
        }
      }
      if (finished) {
        sink.done();
        return true;
      }
    }
  }

 private:
  void Report(const std::string& event, const std::string& data) {
    const std::lock_guard lock(mutex_);
    events_.push_back(EventText(event, data));
    changed_.notify_all();
  }

  void Work() {
    ApiReply reply;
    if (queue_.Enter(cancel_, [&](int position) {
          Report("queued", "{\"position\": " + std::to_string(position) + "}");
        })) {
      // Taken only when Enter returned true, so Leave runs once for each place taken; a cancelled
      // wait goes straight to setting finished.
      const QueuePlace place(queue_);
      Report("started", "{}");
      // Processors are shared among the runs holding a place now, this one included: 8 processors
      // and 3 running give 2 threads, and 16 running still give 1.
      const int threads = std::max(1, processors_ / std::max(1, queue_.Running()));
      reply = work_(threads, cancel_,
                    [&](const std::string& e, const std::string& d) { Report(e, d); });
      Report(reply.status == 200 ? "result" : "error", reply.body);
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  RunQueue& queue_;
  ApiWork work_;
  int processors_;
  CancelToken cancel_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> events_;
  bool finished_ = false;
};

class Server {
 public:
  Server(const ServeOptions& options)
      : options_(options),
        processors_(ProcessorCount()),
        queue_(options.runs > 0 ? options.runs : processors_) {
    // Every queued or streamed request holds a pool thread while it waits, so the pool has at
    // least 16 threads and four per place, such as 32 threads for 8 places.
    const std::size_t threads = static_cast<std::size_t>(std::max(16, 4 * queue_.Places()));
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Request bodies are limited to the largest accepted case file.
    http_.set_payload_max_length(kMaxCaseFileBytes);
    // SO_REUSEADDR alone: a restart may take the port at once, but a second server on a port in
    // use fails (the library's default, SO_REUSEPORT too, would share the port silently).
    http_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const std::string origin = req.get_header_value("Origin");
      // A request without an Origin header passes; only an origin that is present and foreign is
      // refused with 403.
      if (!origin.empty() && !IsOwnOrigin(origin, req.get_header_value("Host"), options_.host)) {
        Send(res, ErrorReply(403, "requests from another site's page are refused: " + origin));
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
          // Any exception from a handler becomes a 500 reply with its message; running out of
          // memory gets the fixed out-of-memory text, and an exception not derived from
          // std::exception keeps "internal error".
          std::string message = "internal error";
          try {
            std::rethrow_exception(error);
          } catch (const std::bad_alloc&) {
            message = kOutOfMemory;
          } catch (const std::exception& e) {
            message = e.what();
          }
          Send(res, ErrorReply(500, message));
        });
    Route();
  }

  // Binds; false when the address cannot be had.
  bool Bind() {
    // Port 0 lets the library pick a free port, and the port it got is kept for the printed
    // address.
    if (options_.port == 0) {
      port_ = http_.bind_to_any_port(options_.host);
      return port_ > 0;
    }
    port_ = options_.port;
    return http_.bind_to_port(options_.host, options_.port);
  }
  int Port() const { return port_; }
  bool Listen() { return http_.listen_after_bind(); }
  void Stop() { http_.stop(); }

 private:
  // Records the methods that each known path takes, for the 405 reply and its Allow header.
  void Allow(const std::string& path, const std::string& methods) { allowed_[path] = methods; }

  void Route() {
    for (const EmbeddedFile& file : EmbeddedFiles()) {
      const std::string path = "/" + std::string(file.name);
      Allow(path, "GET");
      http_.Get(path, [&file](const httplib::Request&, httplib::Response& res) {
        res.set_content(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size(),
                        MediaType(file.name));
      });
    }
    Allow("/", "GET");
    http_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/index.html");
    });
    Allow("/api/examples", "GET");
    http_.Get("/api/examples",
              [](const httplib::Request&, httplib::Response& res) { Send(res, ExamplesReply()); });
    Allow("/api/status", "GET");
    http_.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
      Send(res, {200, "application/json",
                 "{\"places\": " + std::to_string(queue_.Places()) +
                     ", \"running\": " + std::to_string(queue_.Running()) +
                     ", \"waiting\": " + std::to_string(queue_.Waiting()) + "}\n"});
    });
    Allow("/api/compile", "POST");
    http_.Post("/api/compile", [](const httplib::Request& req, httplib::Response& res) {
      Send(res, CompileReply(req.body, FileName(req)));
    });
    Allow("/api/run", "POST");
    http_.Post("/api/run", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string format = req.has_param("format") ? req.get_param_value("format") : "json";
      Answer(req, res, ReadRunRequest(req.body, FileName(req), format));
    });
    Allow("/api/fit", "POST");
    http_.Post("/api/fit", [this](const httplib::Request& req, httplib::Response& res) {
      Answer(req, res, ReadFitRequest(req.body));
    });
    // Every other path and method, after the routes above.
    const auto otherwise = [this](const httplib::Request& req, httplib::Response& res) {
      // A path found in allowed_ means only the method was wrong: GET /api/run gives 405 with
      // "Allow: POST".
      const auto found = allowed_.find(req.path);
      if (found == allowed_.end()) {
        Send(res, ErrorReply(404, "no such path: " + req.path));
      } else {
        res.set_header("Allow", found->second);
        Send(res, ErrorReply(405, req.method + " is not allowed on " + req.path + " (only " +
                                      found->second + ")"));
      }
    };
    http_.Get(".*", otherwise);
    http_.Post(".*", otherwise);
    http_.Put(".*", otherwise);
    http_.Patch(".*", otherwise);
    http_.Delete(".*", otherwise);
    http_.Options(".*", otherwise);
  }

  // The name the messages give the request's file (never opened: it only labels).
  static std::string FileName(const httplib::Request& req) {
    // Control characters are removed and the name is cut to 200 bytes; a name left empty falls
    // back to model.json.
    std::string name = req.has_param("name") ? req.get_param_value("name") : "model.json";
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
               name.end());
    return name.empty() ? "model.json" : name.substr(0, 200);
  }

  // The reply at once, or the work: followed as events when the client asks for them,
  // otherwise waited for in the queue and answered whole.
  void Answer(const httplib::Request& req, httplib::Response& res, ApiRequest request) {
    // Empty work means the reply is already complete.
    if (!request.work) {
      Send(res, request.reply);
      return;
    }
    if (req.get_header_value("Accept").find("text/event-stream") != std::string::npos) {
      // Shared with the content provider, which the library keeps after this handler returns; the
      // StreamedWork lives as long as the provider does, and its destructor cancels and joins the
      // worker.
      auto work = std::make_shared<StreamedWork>(queue_, std::move(request.work), processors_);
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [work](std::size_t, httplib::DataSink& sink) { return work->Stream(sink); });
      return;
    }
    // This token is never cancelled, so Enter only returns once a place is free and its result
    // needs no check; the handler thread blocks until then.
    const CancelToken never;
    queue_.Enter(never, [](int) {});
    const QueuePlace place(queue_);
    const int threads = std::max(1, processors_ / std::max(1, queue_.Running()));
    Send(res, request.work(threads, never, [](const std::string&, const std::string&) {}));
  }

  ServeOptions options_;
  int processors_;
  RunQueue queue_;
  httplib::Server http_;
  int port_ = 0;
  std::map<std::string, std::string> allowed_;
};

// Opens `url` in the default browser, without waiting for it.
void OpenBrowser(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::cerr << "morvel serve: cannot start xdg-open; open " << url << " yourself\n";
    return;
  }
  // A detached thread reaps the child so that it does not stay a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options) {
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the page that edits, runs and fits models in a browser, and its JSON API");
  serve->add_option("--port", options.port, "Port to listen on (default 8765; 0: any free port)")
      ->check(CLI::Range(0, 65535))
      ->type_name("N");
  serve
      ->add_option("--host", options.host,
                   "Address to listen on (default 127.0.0.1: this machine only)")
      ->type_name("ADDRESS");
  serve->add_flag("--open", options.open, "Open the page in the default browser");
  serve
      ->add_option("--runs", options.runs,
                   "Runs and fits at once, the others waiting their turn (default: the "
                   "processors this process may use)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  return serve;
}

int RunServeCommand(const ServeOptions& options) {
  // Signals are taken by one thread, which stops the server; a client that goes away must not
  // end the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread starts, so every thread the server makes inherits the mask and only
  // the stopper's sigwait receives these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, a write to a closed socket returns an error, which StreamedWork treats
  // as the client leaving.
  std::signal(SIGPIPE, SIG_IGN);

  Server server(options);
  if (!server.Bind()) {
    std::cerr << "morvel serve: cannot listen on " << options.host << ":" << options.port
              << ": the port is in use or the address is not this machine's (choose another "
                 "with --port or --host)\n";
    return 1;
  }
  if (!IsLoopback(options.host)) {
    std::cerr << "morvel serve: warning: listening on " << options.host
              << ", not on this machine alone: anyone who can connect to it can run "
                 "simulations here\n";
  }
  const std::string shownHost =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  const std::string url = "http://" + shownHost + ":" + std::to_string(server.Port()) + "/";
  std::cout << "morvel serve: listening on " << url << std::endl;
  if (options.open) OpenBrowser(url);

  // Waits for SIGINT or SIGTERM, then stops the server, which makes Listen return.
  std::thread stopper([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
  });
  const bool listened = server.Listen();
  // Wakes the stopper thread when the server ended by itself (the signal is blocked elsewhere).
  kill(getpid(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
}

}  // namespace morvel::cli
