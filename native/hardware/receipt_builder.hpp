#pragma once
// The 42-column ESC/POS receipt stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/charset.hpp"
#include "records/receipt.hpp"

namespace halvo_pos::hardware::receipt_builder {

inline constexpr std::size_t kLineWidth = 42;
// The line a reprint carries under the header.
inline constexpr const char* kCopyMark = "*** COPY ***";

using records::ReceiptData;
using records::ReceiptItem;

using Bytes = std::vector<std::uint8_t>;

// Left text, spaces up to the width (none when the texts are already wider),
// right text. The texts are printer bytes, already encoded: one byte a column
// for a code page; UTF-8 is measured in bytes, as the printer's default page
// would print each byte.
void append_row(Bytes& out, std::string_view left, std::string_view right, std::size_t width = kLineWidth);

// append_row followed by LF.
void write_row(Bytes& out, std::string_view label, std::string_view value, std::size_t width = kLineWidth);

// Renders a validated receipt; `printed_at` is the Unix time shown on it. An
// encoder with a code page selects that page right after the initialisation.
Bytes render_receipt(const ReceiptData& receipt, std::int64_t printed_at, const charset::Encoder& encoder = {});

}  // namespace halvo_pos::hardware::receipt_builder
