#include <string>
#include <vector>

#include "admin.h"

int main(int argc, char** argv)
{
    return pemvaro::server::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
