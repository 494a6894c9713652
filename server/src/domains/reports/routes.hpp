#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the reports routes are given: only the stores and helpers they use.
struct ReportsContext {
  struct Uses {
    AccountStore* accounts;
    LocationStore* locations;
    ReportStore* reports;
  } stores;
};

// The day summary.
std::vector<http::Route> report_routes(ReportsContext& ctx);

// The unix seconds of the local midnights that begin and end the day
// (YYYY-MM-DD) in the zone: UTC, a fixed offset (+02:00, UTC-5), or a name
// of the system's zone database (Europe/Berlin).
Expected<std::pair<int64_t, int64_t>> day_bounds(const std::string& date, const std::string& zone);

}  // namespace halvo_server
