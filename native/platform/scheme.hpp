#pragma once
// The embedded client under the private origin: what each request of the
// scheme answers.
#include <string>

#include "platform/context.hpp"
#include "platform/window.hpp"
#include "util/result.hpp"

namespace halvo_pos::platform::scheme {

// The asset a request URI finds (single-page fallback included), decompressed,
// with its type and, for pages, the security policy. Only host "localhost"
// is served.
Result<SchemeResponse> serve(const Context& context, const std::string& uri);

}  // namespace halvo_pos::platform::scheme
