#pragma once
// Print queues of the local CUPS by name: a raw job carries our ESC/POS bytes
// unchanged to whatever device the queue points at (usually a USB printer).
// The name is only ever handed to libcups as a queue name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::transport::cups {

// The answer for a queue that does not exist (or no print system at all):
// the same words the till has always given for this transport.
inline constexpr std::string_view kNoQueueMessage =
    "Windows spooler transport is only available on Windows. Use 'serial' or 'network'.";

enum class QueueState { missing, idle, processing, stopped };

struct QueueStatus {
  QueueState state = QueueState::missing;
  bool accepting = false;
  std::string reasons;  // printer-state-reasons, "none" when all is well
};

// A name CUPS could hold: 1-127 printable bytes without space, '/', '\\', '#' or quotes.
bool plausible_queue_name(std::string_view name);

// Asks the print system about one queue; any failure to reach it means missing.
QueueStatus queue_status(const std::string& name);

// Why a queue cannot take a job now, or nothing when it can.
std::optional<std::string> refusal(const std::string& name, const QueueStatus& status);

// Checks the queue, then submits the bytes as one raw job. Success means the
// print system holds the job; like a TCP printer, nothing waits for paper.
Status write_all(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::transport::cups
