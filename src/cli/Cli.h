#pragma once

namespace lumeda {

struct Cli {
  // The whole program: parses the arguments, runs, and gives the exit code.
  static int main(int argc, char** argv);
};

}  // namespace lumeda
