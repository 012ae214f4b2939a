#pragma once

#include <string>

// OpenSSL is needed only for https, which most runs never speak; where the
// build loads it on demand (Linux), the program does not link libssl and
// libcrypto, and pays for mapping and relocating them only at the first
// https exchange. Elsewhere it is linked and always ready.
namespace pemvaro {

// Makes OpenSSL ready for use: loads its libraries the first time, once for
// the whole program, from any thread. False when they could not be loaded;
// `error` (if given) then says which library and why. A failure is final:
// later calls give the same answer without trying again.
bool loadOpenSsl(std::string* error = nullptr);

// True once loadOpenSsl has succeeded (always where OpenSSL is linked).
bool openSslLoaded();

// The library loadOpenSsl opens (libssl's soname as built against). Test
// seam: lets a test name one that does not exist. Takes effect only before
// the first load.
void setOpenSslLibrary(const std::string& soname);
std::string openSslLibrary();

} // namespace pemvaro
