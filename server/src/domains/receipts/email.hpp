#pragma once
#include <string>

#include "domains/receipts/model.hpp"
#include "identity/model.hpp"

namespace halvo_server {

// A plain-text receipt e-mail, complete with headers, CRLF line ends.
std::string receipt_message(const Receipt& r, const Business& biz, const std::string& footer, const std::string& from,
                            const std::string& to);

// A single address of the form local@domain with nothing that could end a
// header line or name a second recipient.
bool plausible_email(const std::string& address);

}  // namespace halvo_server
