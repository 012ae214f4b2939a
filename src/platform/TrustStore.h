#pragma once

#include <openssl/ssl.h>

namespace pemvaro::platform {

// Adds the certificate authorities the system trusts to `ctx`: the system's
// own store on Windows, OpenSSL's default locations elsewhere. False when
// none could be added (https then works only with authorities added besides).
bool addSystemAuthorities(SSL_CTX* ctx);

} // namespace pemvaro::platform
