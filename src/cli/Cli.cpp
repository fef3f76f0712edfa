#include "cli/Cli.h"

#include <iostream>

#include "base/Version.h"

namespace lumeda {

int Cli::main(int, char**) {
  std::cout << "Lumeda Shell " << Version::VERSION() << "\n";
  return 0;
}

}  // namespace lumeda
