#pragma once
#include <vector>

#include "domains/context.hpp"
#include "domains/mail/mailer.hpp"
#include "http/router.hpp"

namespace halvo_server {

std::vector<http::Route> receipt_routes(DomainContext& ctx, Mailer& mailer);

}  // namespace halvo_server
