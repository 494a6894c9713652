#pragma once
#include <cstddef>

#include "records/receipt.hpp"
#include "util/result.hpp"

namespace halvo_pos::validation::receipt {

inline constexpr std::size_t kMaxItems = 500;
inline constexpr std::size_t kMaxModifiers = 64;

// Fail-fast: the first failing check of the receipt is the answer.
Status validate_receipt(const records::ReceiptData& receipt);
Status validate_item(std::size_t index, const records::ReceiptItem& item);

}  // namespace halvo_pos::validation::receipt
