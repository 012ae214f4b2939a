#include "OpenSslOnDemand.h"

#ifdef PEMVARO_OPENSSL_ON_DEMAND

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

// Every OpenSSL function the program calls, directly or through asio's and
// Beast's TLS streams: result, name, parameters, arguments. Each one below
// is defined with the header's own signature (a mismatch does not compile)
// and forwards to the function found in the loaded library. The program does
// not link OpenSSL, so a call to a function missing here fails the link.
// clang-format off
#define PEMVARO_OPENSSL_FUNCTIONS(X) \
    X(long, BIO_ctrl, (BIO* bp, int cmd, long larg, void* parg), (bp, cmd, larg, parg)) \
    X(size_t, BIO_ctrl_pending, (BIO* b), (b)) \
    X(int, BIO_free, (BIO* a), (a)) \
    X(int, BIO_new_bio_pair, (BIO** bio1, size_t writebuf1, BIO** bio2, size_t writebuf2), \
        (bio1, writebuf1, bio2, writebuf2)) \
    X(int, BIO_read, (BIO* b, void* data, int dlen), (b, data, dlen)) \
    X(int, BIO_write, (BIO* b, const void* data, int dlen), (b, data, dlen)) \
    X(void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line)) \
    X(void, ERR_clear_error, (void), ()) \
    X(unsigned long, ERR_get_error, (void), ()) \
    X(const char*, ERR_reason_error_string, (unsigned long e), (e)) \
    X(long, SSL_CTX_ctrl, (SSL_CTX* ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg)) \
    X(void, SSL_CTX_free, (SSL_CTX* ctx), (ctx)) \
    X(void*, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX* ctx), (ctx)) \
    X(void*, SSL_CTX_get_ex_data, (const SSL_CTX* ssl, int idx), (ssl, idx)) \
    X(SSL_verify_cb, SSL_CTX_get_verify_callback, (const SSL_CTX* ctx), (ctx)) \
    X(int, SSL_CTX_load_verify_locations, (SSL_CTX* ctx, const char* file, const char* path), (ctx, file, path)) \
    X(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth)) \
    X(void, SSL_CTX_set_default_passwd_cb_userdata, (SSL_CTX* ctx, void* u), (ctx, u)) \
    X(int, SSL_CTX_set_default_verify_paths, (SSL_CTX* ctx), (ctx)) \
    X(int, SSL_CTX_set_ex_data, (SSL_CTX* ssl, int idx, void* data), (ssl, idx, data)) \
    X(uint64_t, SSL_CTX_set_options, (SSL_CTX* ctx, uint64_t op), (ctx, op)) \
    X(void, SSL_CTX_set_verify, (SSL_CTX* ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback)) \
    X(int, SSL_accept, (SSL* ssl), (ssl)) \
    X(int, SSL_connect, (SSL* ssl), (ssl)) \
    X(long, SSL_ctrl, (SSL* ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg)) \
    X(void, SSL_free, (SSL* ssl), (ssl)) \
    X(int, SSL_get_error, (const SSL* s, int ret_code), (s, ret_code)) \
    X(void*, SSL_get_ex_data, (const SSL* ssl, int idx), (ssl, idx)) \
    X(int, SSL_get_ex_data_X509_STORE_CTX_idx, (void), ()) \
    X(int, SSL_get_shutdown, (const SSL* ssl), (ssl)) \
    X(int, SSL_get_verify_mode, (const SSL* s), (s)) \
    X(SSL*, SSL_new, (SSL_CTX* ctx), (ctx)) \
    X(int, SSL_read, (SSL* ssl, void* buf, int num), (ssl, buf, num)) \
    X(void, SSL_set_bio, (SSL* s, BIO* rbio, BIO* wbio), (s, rbio, wbio)) \
    X(int, SSL_set_ex_data, (SSL* ssl, int idx, void* data), (ssl, idx, data)) \
    X(void, SSL_set_verify, (SSL* s, int mode, SSL_verify_cb callback), (s, mode, callback)) \
    X(int, SSL_write, (SSL* ssl, const void* buf, int num), (ssl, buf, num)) \
    X(const SSL_METHOD*, TLS_client_method, (void), ()) \
    X(X509*, X509_STORE_CTX_get_current_cert, (const X509_STORE_CTX* ctx), (ctx)) \
    X(int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX* ctx), (ctx)) \
    X(void*, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX* ctx, int idx), (ctx, idx)) \
    X(int, X509_check_host, (X509* x, const char* chk, size_t chklen, unsigned int flags, char** peername), \
        (x, chk, chklen, flags, peername)) \
    X(int, X509_check_ip_asc, (X509* x, const char* ipasc, unsigned int flags), (x, ipasc, flags))
// clang-format on

namespace pemvaro {

namespace {

struct Functions {
#define PEMVARO_OPENSSL_SLOT(result, name, params, args) decltype(&::name) name = nullptr;
    PEMVARO_OPENSSL_FUNCTIONS(PEMVARO_OPENSSL_SLOT)
#undef PEMVARO_OPENSSL_SLOT
};

// Filled once, under the loader's lock, before `ready` says so; read
// without a lock afterwards.
Functions functions;
std::atomic<bool> ready{false};

struct Loader {
    std::mutex mutex;
    bool tried = false;
    std::string library = PEMVARO_OPENSSL_SSL_SONAME;
    std::string error;
};

Loader& loader()
{
    // Never destroyed: a TLS stream may still be closed while the program ends.
    static Loader* const instance = new Loader;
    return *instance;
}

// Opens `library` (libssl; libcrypto comes with it as its dependency) and
// finds every function. The handle is never closed: the functions stay in use
// until the program ends.
bool open(const std::string& library, std::string& error)
{
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = "cannot load OpenSSL (" + library + "): " + (why ? why : "unknown error");
        return false;
    }
    Functions found;
    const char* missing = nullptr;
#define PEMVARO_OPENSSL_FIND(result, name, params, args)                                                               \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, #name));                                       \
    if (!found.name && !missing) missing = #name;
    PEMVARO_OPENSSL_FUNCTIONS(PEMVARO_OPENSSL_FIND)
#undef PEMVARO_OPENSSL_FIND
    if (missing) {
        error = "cannot load OpenSSL (" + library + "): it has no " + missing;
        ::dlclose(handle);
        return false;
    }
    functions = found;
    return true;
}

// Where a forwarder is called before loadOpenSsl: the caller did not ask for
// the libraries first. Load them now; there is no way to fail the call.
[[gnu::cold]] void loadOrAbort()
{
    std::string error;
    if (loadOpenSsl(&error)) return;
    std::fprintf(stderr, "pemvaro: %s\n", error.c_str());
    std::abort();
}

inline const Functions& loaded()
{
    if (!ready.load(std::memory_order_acquire)) [[unlikely]]
        loadOrAbort();
    return functions;
}

} // namespace

bool loadOpenSsl(std::string* error)
{
    if (ready.load(std::memory_order_acquire)) return true;
    Loader& l = loader();
    std::lock_guard lock(l.mutex);
    if (!l.tried) {
        l.tried = true;
        if (open(l.library, l.error))
            ready.store(true, std::memory_order_release);
        else
            qWarning("%s; https is unavailable", l.error.c_str());
    }
    if (error) *error = l.error;
    return ready.load(std::memory_order_relaxed);
}

bool openSslLoaded()
{
    return ready.load(std::memory_order_acquire);
}

void setOpenSslLibrary(const std::string& soname)
{
    Loader& l = loader();
    std::lock_guard lock(l.mutex);
    if (!l.tried) l.library = soname;
}

std::string openSslLibrary()
{
    Loader& l = loader();
    std::lock_guard lock(l.mutex);
    return l.library;
}

} // namespace pemvaro

// The forwarders, under OpenSSL's own names. Hidden: the program exports its
// symbols (for the browser module), and libraries that load OpenSSL for
// themselves, such as Qt's TLS plug-in, must keep binding to it and not here.
#define PEMVARO_OPENSSL_FORWARDER(result, name, params, args)                                                          \
    extern "C" __attribute__((visibility("hidden"))) result name params                                                \
    {                                                                                                                  \
        return pemvaro::loaded().name args;                                                                            \
    }
PEMVARO_OPENSSL_FUNCTIONS(PEMVARO_OPENSSL_FORWARDER)
#undef PEMVARO_OPENSSL_FORWARDER

#else // OpenSSL is linked.

namespace pemvaro {

bool loadOpenSsl(std::string* error)
{
    if (error) error->clear();
    return true;
}

bool openSslLoaded()
{
    return true;
}

void setOpenSslLibrary(const std::string&)
{}

std::string openSslLibrary()
{
    return {};
}

} // namespace pemvaro

#endif
