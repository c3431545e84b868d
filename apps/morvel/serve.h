// morvel serve: the page for people who do not program, and its JSON API, over HTTP.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace morvel::cli {

struct ServeOptions {
  int port = 8765;  // 0: a free port, printed in the "listening" line
  std::string host = "127.0.0.1";
  bool open = false;
  int runs = 0;  // runs and fits at once; 0: the processors this process may use
};

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options);

// Serves until SIGINT or SIGTERM; returns the exit status.
int RunServeCommand(const ServeOptions& options);

}  // namespace morvel::cli
