#include "TrustStore.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <wincrypt.h>
#endif

namespace pemvaro::platform {

#ifdef _WIN32

// OpenSSL's default locations mean nothing on Windows: the authorities live
// in the system's "ROOT" store and are copied over one by one.
bool addSystemAuthorities(SSL_CTX* ctx)
{
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (!system) return false;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int added = 0;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(system, cert)) != nullptr) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509) continue;
        if (X509_STORE_add_cert(store, x509) == 1) ++added;
        X509_free(x509);
    }
    CertCloseStore(system, 0);
    // Duplicates and unreadable entries leave errors behind that a later
    // TLS call would take for its own.
    ERR_clear_error();
    return added > 0;
}

#else

bool addSystemAuthorities(SSL_CTX* ctx)
{
    const bool ok = SSL_CTX_set_default_verify_paths(ctx) == 1;
    ERR_clear_error();
    return ok;
}

#endif

} // namespace pemvaro::platform
