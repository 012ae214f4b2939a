// Included once by each target that reads or writes the system code page:
// defines the target's libFuzzer start-up, which fixes the code page at GBK
// whatever the environment says, so that every run checks the same thing.
#pragma once

#include "service/Config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pemvaro::Config config = pemvaro::Config::fromEnvironment();
    config.codepage = "GBK";
    pemvaro::Config::setCurrent(config);
    return 0;
}
