// lumeda-fakeserver: serves a scenario of the fake Lumeda server on
// 127.0.0.1 and prints its URL on the first line, until SIGINT or SIGTERM.
//   lumeda-fakeserver [--port N] [--scenario NAME]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "FakeServer.h"
#include "Scenarios.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string scenario = "empty";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--scenario" && i + 1 < argc) {
      scenario = argv[++i];
    } else {
      std::cerr << "usage: lumeda-fakeserver [--port N] [--scenario NAME]\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

  lumeda::fake::FakeServer::Options options;
  options.port = port;
  lumeda::fake::FakeServer server(options);
  if (!lumeda::fake::Scenarios::install(scenario, server)) {
    std::cerr << "unknown scenario: " << scenario << "\n";
    return 2;
  }
  std::cout << server.url() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
