#include "cli/main.h"

#include <cstdio>
#include <string>

namespace cli {

int Main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("torvanecli: the command shell is not built yet\n", stderr);
  return 1;
}

}  // namespace cli
