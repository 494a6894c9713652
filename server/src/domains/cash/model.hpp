#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_server {

// A register session: one terminal's drawer from its opening float to the
// count at close. Amounts in cents.
struct RegisterSession {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t location_id = 0;
  int64_t terminal_id = 0;
  std::string status = "open";  // open, closed
  int64_t opening_float = 0;
  std::optional<int64_t> opened_by;  // staff record
  int64_t opened_at = 0;
  std::string notes;
  std::optional<int64_t> closed_by, closed_at;
  std::optional<int64_t> counted, expected_at_close, variance;
  std::optional<int64_t> client_expected, client_variance;  // what the till worked out, kept beside ours
  // Worked out from the session's charges and movements when read.
  int64_t cash_sales = 0, drops = 0, paid_outs = 0, paid_ins = 0, cash_refunds = 0;
  int64_t expected() const { return opening_float + cash_sales - drops - paid_outs + paid_ins - cash_refunds; }
};

struct CashMovement {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t session_id = 0;
  int64_t location_id = 0;
  int64_t terminal_id = 0;
  std::string type;  // drop, paid_out, paid_in
  int64_t amount = 0;
  std::string reason;
  std::optional<int64_t> employee_id;  // as the till sent it
  std::optional<int64_t> pos_user_id;  // the staff session's member
  int64_t created_by = 0;
  int64_t created_at = 0;
};

struct SessionQuery {
  int64_t business_id = 0;
  std::optional<int64_t> terminal_id, location_id;
  std::optional<std::string> status;
  std::optional<std::vector<int64_t>> locations;  // only these (a member's own); nullopt: all
  int64_t limit = 50;
};

struct OpenedSession {
  RegisterSession session;
  bool created = false;  // false: the terminal already had this one open
};

enum class CloseOutcome { closed, already_closed, not_found };
struct ClosedSession {
  CloseOutcome outcome = CloseOutcome::closed;
  RegisterSession session;
};

enum class MoveOutcome { recorded, session_closed, not_found };
struct MovementResult {
  MoveOutcome outcome = MoveOutcome::recorded;
  CashMovement movement;
  int64_t expected_cash = 0;  // the session's, with this movement
};

}  // namespace halvo_server
