// The program's entry point; everything else lives in the cli library.
#include "cli/main.h"

int main(int argc, char** argv) { return cli::Main(argc, argv); }
