#include "cli/Cli.h"

int main(int argc, char** argv) { return lumeda::Cli::main(argc, argv); }
