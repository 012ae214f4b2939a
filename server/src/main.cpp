/*
 * Prints the version when "--version" is the only argument; otherwise it hands every argument
 * after the program name to the command line runner and returns its result.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pemvaro-server %s\n", PEMVARO_VERSION);
        return 0;
    }
    return pemvaro::server::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
