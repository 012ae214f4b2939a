// The command line of pemvaro-server: "serve" and the admin commands.
#pragma once

#include <iostream>
#include <string>
#include <vector>

namespace pemvaro::server {

// Returns the process exit status; errors are one line on stderr.
int run_command_line(
    const std::vector<std::string>& args, std::ostream& out = std::cout, std::ostream& err = std::cerr);

} // namespace pemvaro::server
