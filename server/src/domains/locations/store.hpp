#pragma once
#include <optional>
#include <vector>

#include "domains/locations/model.hpp"

namespace halvo_server {

class LocationStore {
 public:
  virtual ~LocationStore() = default;
  virtual std::vector<Location> locations(int64_t business_id) = 0;
  virtual std::optional<Location> location(int64_t business_id, int64_t id) = 0;
  virtual Location create_location(Location loc) = 0;
  virtual bool update_location(const Location& loc) = 0;
  // The locations a member is assigned to, with their rights there.
  virtual std::vector<LocationAccess> access_of(int64_t user_id) = 0;
  virtual void assign(int64_t user_id, const LocationAccess& access) = 0;
};

}  // namespace halvo_server
