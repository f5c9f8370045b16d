// The program's entry point: the launcher, which runs every command but
// apply, vet and export itself and hands those to the cloud part.
#include "cli/main.h"

int main(int argc, char** argv) { return cli::Main(argc, argv, nullptr); }
