/*
 * Submits raw jobs to named print queues through libcups. write_all first asks queue_status for
 * the queue's state, and refusal turns that state into an error message or nothing. Only then does
 * write_all create a job, stream the bytes as one raw document and finish it. plausible_queue_name
 * guards every lookup, so a rejected name reads as a missing queue.
 */
#include "transport/cups.hpp"

#include <cups/cups.h>

#include <cstring>
#include <memory>

#include "util/fmt.hpp"

namespace halvo_pos::transport::cups {
namespace {
using util::fmt::format;

// The deleter frees the looked-up destination on every return path of queue_status.
struct DestFree {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};

// An absent option gives an empty view, so a missing printer-is-accepting-jobs still compares
// unequal to "false" and counts as accepting.
std::string_view option(const cups_dest_t& dest, const char* key) {
  const char* v = cupsGetOption(key, dest.num_options, dest.options);
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

bool plausible_queue_name(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Rejects control bytes, space, DEL, '/', '\\', '#' and both quotes. Bytes from 0x80 up pass,
    // so UTF-8 names are allowed.
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '#' || c == '\'' || c == '"') return false;
  }
  return true;
}

QueueStatus queue_status(const std::string& name) {
  QueueStatus status;
  // A null or odd name would make libcups pick the default queue or parse an instance.
  if (!plausible_queue_name(name)) return status;
  std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr));
  if (!dest) return status;
  const std::string_view state = option(*dest, "printer-state");
  // These are the IPP printer-state values, 4 for processing and 5 for stopped. Any other or
  // missing value is read as idle.
  status.state = state == "5" ? QueueState::stopped : state == "4" ? QueueState::processing : QueueState::idle;
  status.accepting = option(*dest, "printer-is-accepting-jobs") != "false";
  status.reasons = std::string(option(*dest, "printer-state-reasons"));
  // Without the "none" placeholder, the stopped message in refusal would show empty parentheses.
  if (status.reasons.empty()) status.reasons = "none";
  return status;
}

std::optional<std::string> refusal(const std::string& name, const QueueStatus& status) {
  // The checks run in order, so a queue that is both stopped and not accepting reports "not
  // accepting".
  if (status.state == QueueState::missing) return std::string(kNoQueueMessage);
  if (!status.accepting) return format("Print queue '{}' is not accepting jobs", name);
  // A stopped queue would hold the job and print it (and kick the drawer) whenever
  // someone restarts it: refuse now instead.
  if (status.state == QueueState::stopped) return format("Print queue '{}' is stopped ({})", name, status.reasons);
  return std::nullopt;
}

Status write_all(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (auto why = refusal(name, queue_status(name))) return fail(std::move(*why));

  // A job id of 0 means cupsCreateJob failed.
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), "Halvo POS", 0, nullptr);
  if (job == 0) return fail(format("Print queue '{}' refused the job: {}", name, cupsLastErrorString()));
  // CUPS_FORMAT_RAW passes the bytes unfiltered. The final 1 marks this as the job's last
  // document.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, "receipt", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    // Cancels the job it just created so the job does not stay on the queue after the failure.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return fail(format("Print queue '{}' refused the job: {}", name, cupsLastErrorString()));
  }
  // libcups takes a char buffer; an empty write still makes a valid (empty) document.
  if (!bytes.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
          HTTP_STATUS_CONTINUE) {
    // Closes the open document request, then cancels the job so no partly written job is left to
    // print.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return fail(format("Print queue '{}' write failed: {}", name, cupsLastErrorString()));
  }
  // Success needs an IPP OK answer; the job is then queued, not yet printed.
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) != IPP_STATUS_OK) {
    return fail(format("Print queue '{}' did not take the job: {}", name, cupsLastErrorString()));
  }
  return {};
}

}  // namespace halvo_pos::transport::cups
