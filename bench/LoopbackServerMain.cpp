// The loopback service of the channel benchmark as a process of its own, so
// that the clients measured do not share theirs with it: answers every
// request with "1", prints its port on the first line and runs until it is
// sent SIGTERM or SIGINT.
#include "LoopbackServer.h"

#include <csignal>
#include <cstdio>

int main()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the serving thread starts, so that it inherits the mask
    // and only sigwait below takes the signal.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    bench::LoopbackServer server([](const std::string&) { return std::string("1"); });
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
