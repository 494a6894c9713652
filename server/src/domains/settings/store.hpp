#pragma once
#include <cstdint>

#include "domains/settings/model.hpp"

namespace halvo_server {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The defaults when the business has saved none.
  virtual PosSettings settings(int64_t business_id) = 0;
  virtual void put_settings(int64_t business_id, const PosSettings& s) = 0;
};

}  // namespace halvo_server
