// The cloud part's entry point: the whole program, every step built in.
#include "cli/cloud_steps.h"

int main(int argc, char** argv) { return cli::Main(argc, argv, &cli::BuiltInCloudSteps()); }
