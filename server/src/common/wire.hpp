#pragma once
// How stored values go out in JSON answers: money as a number of whole units,
// missing ids, amounts and times as null.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/money.hpp"
#include "common/time.hpp"

namespace halvo_server::wire {

inline nlohmann::json money(int64_t cents) { return cents_to_number(cents); }
inline nlohmann::json opt_money(const std::optional<int64_t>& v) { return v ? money(*v) : nlohmann::json(nullptr); }
inline nlohmann::json opt_id(const std::optional<int64_t>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }
inline nlohmann::json opt_time(const std::optional<int64_t>& v) {
  return v ? nlohmann::json(iso_time(*v)) : nlohmann::json(nullptr);
}

}  // namespace halvo_server::wire
