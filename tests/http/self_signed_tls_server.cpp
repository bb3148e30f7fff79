/*
 * Runs a one-thread HTTPS server whose certificate nobody vouches for. The constructor builds the
 * TLS context and listens before it starts the thread, so connections can queue as soon as it
 * returns. The thread takes one connection at a time; the destructor raises stopping_, joins the
 * thread and only then frees the socket and context it was using.
 */
#include "self_signed_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kzc::http::testing {

namespace {

SSL_CTX* makeContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so the dates give a client no reason to
    // refuse it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer and subject are the same name and the certificate's own key signs it, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to both, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    return context;
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
    context_ = makeContext();
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // The port was left at 0, so the system picked a free one; getsockname reads it back.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void SelfSignedTlsServer::serve() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        // Waits 20 ms at most, so an idle thread soon notices stopping_ and the destructor's join
        // returns.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Without a read limit, a client that connects and stays silent would hold the thread, and
        // with it the join.
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            ++handshakes_;
            char buffer[4096];
            SSL_read(ssl, buffer, sizeof buffer);
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl, reply, sizeof reply - 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

}  // namespace kzc::http::testing
