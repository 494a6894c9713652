/*
 * Answers GET /business/me with the signed-in account and its business, both read from the account
 * store on every call. The handler needs only the caller's user and business ids, and everything
 * else it sends comes from the stored records.
 */
#include "domains/business/routes.hpp"

#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

Expected<json> me(AccountStore& accounts, const http::Caller& who) {
  auto acc = accounts.account(who.user_id);
  auto biz = accounts.business(who.business_id);
  // A missing account, a missing business, or an account whose business_id differs from the
  // caller's business all count as an expired session, so the client is never shown a mismatched
  // pair.
  if (!acc || !biz || acc->business_id != biz->id)
    return fail(Fault::unauthenticated, "Your session has expired. Please sign in again.");
  json user = {{"id", acc->id},     {"user_id", acc->id}, {"email", acc->email},
               {"name", acc->name}, {"role", acc->role},  {"business_id", biz->id}};
  json business = {{"id", biz->id},
                   {"name", biz->name},
                   {"site_name", biz->name},
                   {"address", biz->address},
                   {"contact_phone", biz->phone},
                   {"currency", biz->currency},
                   {"timezone", biz->timezone},
                   {"logo_url", biz->logo_url.empty() ? json(nullptr) : json(biz->logo_url)},
                   {"owner_user_id", biz->owner_user_id}};
  // user_id goes out here as a string, while user.id is a number; live_topic is LiveHub's topic
  // for the business owner.
  return json{{"user", user},
              {"business", business},
              {"role", acc->role},
              {"user_id", std::to_string(acc->id)},
              {"owner_user_id", biz->owner_user_id},
              {"live_topic", LiveHub::owner_topic(biz->owner_user_id)}};
}

}  // namespace

// The handler captures the store by reference, so the store behind ctx must outlive the routes
// returned here.
std::vector<http::Route> business_routes(BusinessContext& ctx) {
  auto& accounts = *ctx.stores.accounts;
  return {
      {"GET", "/business/me", Access::account(), [&accounts](Call& c) { c.reply(http::json_result(me(accounts, c.who))); }},
  };
}

}  // namespace halvo_server
