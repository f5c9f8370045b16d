#pragma once

#include <string>

namespace torvane_testing::driver_server {

// The provider driver's command as a function of its arguments.
using Command = int (*)(int argc, char** argv);

// Serves COMMAND on the Unix socket PATH until killed: each connection of
// provider_driver_client is one run of the command, in a process forked
// from this one once it has done `warm` (the loads every run would begin
// with), with the client's arguments, environment, working directory and
// standard streams; the client gets its exit status. Every run starts from
// the same image, the one `warm` left, so no run sees what another did.
// A client that goes away (killed by its time limit) takes its run with
// it. Returns only when the socket cannot be served, with a status for
// main. It serves from as many processes as there are cores, each a copy
// made after `warm`; killing the first kills the others.
int Serve(const std::string& path, void (*warm)(), Command command);

}  // namespace torvane_testing::driver_server
