/*
 * Picks the open session that a till's money belongs to, trying a named session, then the
 * terminal's open one, then a location's single open session.
 */
#include "domains/cash/service.hpp"

namespace halvo_server {

std::optional<RegisterSession> open_session_for(CashStore& cash, int64_t business_id, std::optional<int64_t> named,
                                                std::optional<int64_t> terminal_id, std::optional<int64_t> location_id) {
  // A named session that has closed does not end the search; the terminal and the location are
  // still tried.
  if (named)
    if (auto s = cash.session(business_id, *named); s && s->status == "open") return s;
  if (terminal_id)
    if (auto s = cash.open_session_of(business_id, *terminal_id)) return s;
  if (location_id) {
    SessionQuery q;
    q.business_id = business_id;
    q.location_id = location_id;
    q.status = "open";
    // Asking for two rows is enough to tell one open session from several; with two the location
    // is ambiguous and nothing is returned.
    q.limit = 2;
    auto found = cash.sessions(q);
    if (found.size() == 1) return found[0];
  }
  return std::nullopt;
}

}  // namespace halvo_server
