#include "TlsScriptedServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace pemvaro::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string toPem(auto writer)
{
    BIO* bio = BIO_new(BIO_s_mem());
    writer(bio);
    char* data = nullptr;
    // The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied into the
    // string before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passing cert as both issuer and subject fits the self-signed certificate built below.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores its own copy, so the local extension is freed here.
    X509_EXTENSION_free(ext);
}

// A self-signed certificate that is its own authority, valid for a day.
std::pair<std::string, std::string> makeCertificate(const std::string& altNames)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()));
    // Valid from an hour before now until a day ahead, so a client clock slightly behind still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pemvaro test"), -1, -1, 0);
    // Issuer equals subject, and with CA:TRUE and keyCertSign the certificate can serve as its own
    // trust anchor in caFile_.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert, NID_subject_alt_name, altNames.c_str());
    X509_sign(cert, key, EVP_sha256());
    auto certPem = toPem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
    auto keyPem = toPem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return {certPem, keyPem};
}

} // namespace

struct TlsScriptedServer::State {
    net::io_context ioc;
    net::ssl::context ctx{net::ssl::context::tls_server};
    // Members are built in declaration order, so ioc exists before the acceptor binds port 0 on
    // loopback and the kernel picks the port.
    tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
    mutable std::mutex mutex;
    std::deque<std::string> replies;
    std::vector<std::string> requests;
    std::size_t connections = 0;
};

TlsScriptedServer::TlsScriptedServer(const std::string& altNames)
    : state_(std::make_unique<State>())
{
    const auto [certPem, keyPem] = makeCertificate(altNames);
    state_->ctx.use_certificate_chain(net::buffer(certPem));
    state_->ctx.use_private_key(net::buffer(keyPem), net::ssl::context::pem);
    port_ = state_->acceptor.local_endpoint().port();

    // mkstemp replaces the XXXXXX in path itself, so path then names the file that was created.
    char path[] = "/tmp/pemvaro-test-ca-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    if (::write(fd, certPem.data(), certPem.size()) != static_cast<ssize_t>(certPem.size()))
        throw std::runtime_error("write");
    ::close(fd);
    caFile_ = path;

    // The coroutine captures this; the destructor stops and joins the io_context thread before
    // state_ is destroyed.
    net::co_spawn(
        state_->ioc, [this]() -> net::awaitable<void> { co_await serveLoop(); }, net::detached);
    thread_ = std::thread([this] { state_->ioc.run(); });
}

TlsScriptedServer::~TlsScriptedServer()
{
    // stop makes run return even while the coroutine waits on accept.
    state_->ioc.stop();
    thread_.join();
    std::filesystem::remove(caFile_);
}

std::string TlsScriptedServer::base() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TlsScriptedServer::reply(std::string raw)
{
    std::lock_guard lock(state_->mutex);
    state_->replies.push_back(std::move(raw));
}

std::vector<std::string> TlsScriptedServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t TlsScriptedServer::connectionCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

net::awaitable<void> TlsScriptedServer::serveLoop()
{
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await state_->acceptor.async_accept(net::redirect_error(net::use_awaitable, ec));
        // An accept error ends the loop for good; no later connection is accepted.
        if (ec) co_return;
        {
            std::lock_guard lock(state_->mutex);
            // Counted before the handshake, so a client that rejects the certificate is still
            // counted.
            ++state_->connections;
        }
        net::ssl::stream<tcp::socket> stream(std::move(socket), state_->ctx);
        co_await stream.async_handshake(net::ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
        if (ec) continue; // the client refused the certificate
        std::string head;
        const std::size_t n = co_await net::async_read_until(
            stream, net::dynamic_buffer(head), "\r\n\r\n", net::redirect_error(net::use_awaitable, ec));
        if (ec) continue;
        // Used only when no reply is queued; queued replies are used in order, one per request
        // head read.
        std::string answer = "HTTP/1.1 404 Not scripted\r\nContent-Length: 0\r\n\r\n";
        {
            std::lock_guard lock(state_->mutex);
            state_->requests.push_back(head.substr(0, n));
            if (!state_->replies.empty()) {
                answer = std::move(state_->replies.front());
                state_->replies.pop_front();
            }
        }
        // Write and shutdown errors end up in ec and are ignored, and the loop goes back to
        // accepting.
        co_await net::async_write(stream, net::buffer(answer), net::redirect_error(net::use_awaitable, ec));
        co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
    }
}

} // namespace pemvaro::test
