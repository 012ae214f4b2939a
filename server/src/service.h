// The request router: one request in, one complete answer out. It knows
// nothing of sockets, so it is tested without any network.
#pragma once

#include <string>

#include "password.h"
#include "store.h"

namespace pemvaro::server {

struct Request {
    std::string method;
    std::string target;
    std::string peer; // the client's address, without its port
};

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::string location; // set on redirections
    std::string action; // what the access log may show; never values
};

struct ServiceOptions {
    // Where rebate links point; no trailing "/".
    std::string public_base = "http://127.0.0.1:8080";
    PasswordCost password_cost = PasswordCost::interactive();
};

class Service {
public:
    Service(StorePool& pool, ServiceOptions options);
    Response handle(const Request& request);

private:
    StorePool& pool_;
    ServiceOptions options_;
    // Checked against when a name is unknown, so that it answers no faster
    // than a wrong password.
    std::string dummy_hash_;
};

} // namespace pemvaro::server
