/*
 * Interface that sums a business's figures for a span and location filter.
 */
#pragma once
#include "domains/reports/model.hpp"

namespace halvo_server {

class ReportStore {
 public:
  virtual ~ReportStore() = default;
  virtual DayFigures day(const DayQuery& q) = 0;
};

}  // namespace halvo_server
