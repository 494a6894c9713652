/*
 * Stores orders and their lines in SQLite and keeps a contentless trigram index, orders_fts, in
 * step with each order's search text and status. Writes run in one transaction. The idempotent
 * writes check a stored key first and remember their answer in that same write, so a retried
 * request gets the first result. Saves use the version column for optimistic concurrency. Index
 * text is built from the business and status marks plus search_text, and that exact text is needed
 * to remove an entry, so the old search and status are read before any change.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include "storage/sqlite/idempotency.hpp"
#include "storage/sqlite/open.hpp"
#include "storage/sqlite/order_rows.hpp"

namespace halvo_server::sqlite {
namespace {

// Column positions here are the indices read_order uses: the client totals sit at 13 to 16 and the
// stored totals at 26 to 29.
constexpr const char* kOrderSelect =
    "SELECT id, business_id, number, location_id, table_id, session_id, customer_id, type, status, customer_name, "
    "payment_method, notes, void_reason, client_subtotal_cents, client_discount_cents, client_tax_cents, "
    "client_total_cents, created_by, created_at, updated_at, paid_at, voided_at, sent_at, version, tip_cents, tax_rate, "
    "subtotal_cents, discount_cents, tax_cents, total_cents FROM orders";

// oi and ov carry nullable integer columns between a row and std::optional: oi turns a column that
// s.null flags into nullopt, and ov binds nullopt as Value(nullptr).
std::optional<int64_t> oi(const Stmt& s, int c) { return s.null(c) ? std::nullopt : std::optional<int64_t>(s.i(c)); }
Value ov(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(nullptr); }

Order read_order(const Stmt& s) {
  Order o;
  o.id = s.i(0);
  o.business_id = s.i(1);
  o.number = s.i(2);
  o.location_id = oi(s, 3);
  o.table_id = oi(s, 4);
  o.session_id = oi(s, 5);
  o.customer_id = oi(s, 6);
  o.type = s.t(7);
  o.status = s.t(8);
  o.customer_name = s.t(9);
  o.payment_method = s.t(10);
  o.notes = s.t(11);
  o.void_reason = s.t(12);
  o.client = {oi(s, 13), oi(s, 14), oi(s, 15), oi(s, 16)};
  o.created_by = s.i(17);
  o.created_at = s.i(18);
  o.updated_at = s.i(19);
  o.paid_at = oi(s, 20);
  o.voided_at = oi(s, 21);
  o.sent_at = oi(s, 22);
  o.version = s.i(23);
  o.tip = s.i(24);
  o.tax_rate = s.i(25);
  o.totals = {s.i(26), s.i(27), s.i(28), s.i(29)};
  return o;
}

// Lines for many orders in one query, as stored: a line's amounts are the
// orders domain's to work out.
void load_items(Conn& c, std::vector<Order>& orders) {
  // With no orders there is nothing to load and no placeholder to put in the IN list.
  if (orders.empty()) return;
  std::map<int64_t, Order*> by_id;
  std::string sql =
      "SELECT order_id, id, menu_item_id, name, notes, quantity, unit_price_cents, discount_pct, tax_rate, voided, "
      "menu_price_cents, override_by "
      "FROM order_items WHERE order_id IN (";
  // One placeholder per order, so three orders give IN (?,?,?).
  for (std::size_t i = 0; i < orders.size(); ++i) {
    sql += i ? ",?" : "?";
    // by_id points into orders, so the vector must not grow or move while the rows are being read.
    by_id[orders[i].id] = &orders[i];
  }
  // Ordering by id keeps each order's lines in the order they were inserted.
  sql += ") ORDER BY id";
  auto s = c.q(sql);
  int n = 1;
  for (const auto& o : orders) s.bind(n++, o.id);
  while (s.step()) {
    OrderLine l;
    l.id = s.i(1);
    // A NULL menu item reads as 0, the same value insert_items writes back as NULL.
    l.menu_item_id = s.null(2) ? 0 : s.i(2);
    l.name = s.t(3);
    l.notes = s.t(4);
    l.quantity = s.i(5);
    l.unit_price_cents = s.i(6);
    l.discount_pct = s.i(7);
    l.tax_rate = s.i(8);
    l.voided = s.i(9) != 0;
    l.menu_price_cents = oi(s, 10);
    l.override_by = oi(s, 11);
    // Every order_id returned is one of the bound ids, so the map lookup finds an order that was
    // passed in.
    by_id[s.i(0)]->items.push_back(std::move(l));
  }
}

void insert_items(Conn& w, Order& o) {
  for (auto& l : o.items) {
    // A line that already has an id is stored, and only new lines are inserted. This is how
    // save_order and split_order add lines without duplicating old ones.
    if (l.id) continue;
    w.q("INSERT INTO order_items (order_id, menu_item_id, name, notes, quantity, unit_price_cents, discount_pct, tax_rate, "
        "voided, menu_price_cents, override_by) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
        .binds({o.id, l.menu_item_id ? Value(l.menu_item_id) : Value(nullptr), l.name, l.notes, l.quantity,
                l.unit_price_cents, l.discount_pct, l.tax_rate, flag(l.voided), ov(l.menu_price_cents), ov(l.override_by)})
        .run();
    // The new id goes back into the line, so a later save treats it as stored.
    l.id = w.last_id();
  }
}

// The lower-case text the order search looks in.
std::string search_text(const Order& o) {
  // Joins the customer name, the notes and each line's name with single spaces, then lower-cases
  // the result. Customer Ann, no notes and one line Tea give "ann  tea", with two spaces where the
  // empty notes sit.
  std::string s = o.customer_name;
  s += ' ';
  s += o.notes;
  for (const auto& l : o.items) {
    s += ' ';
    s += l.name;
  }
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The trigram index's text: marks for the business and the status, then the
// search text. Names and notes hold no control characters, so only marks
// have \x1d and \x1e. The status letters match the schema's migration.
std::string business_mark(int64_t business_id) { return "\x1d" + std::to_string(business_id) + "\x1d"; }
// Marks the status by its index in kOrderStatuses as a letter counted from 'a', or 'z' when the
// status isn't listed. The status at index 1 gives 'b' between two \x1e bytes.
std::string status_mark(const std::string& status) {
  char code = 'z';
  for (std::size_t i = 0; i < kOrderStatuses.size(); ++i)
    if (status == kOrderStatuses[i].name) code = static_cast<char>('a' + i);
  return std::string("\x1e") + code + "\x1e";
}
// Business 7 with the first listed status and search text ann gives the business mark for 7, a
// space, the status mark for 'a', a space, and then ann.
std::string indexed_text(int64_t business_id, const std::string& status, const std::string& search) {
  return business_mark(business_id) + " " + status_mark(status) + " " + search;
}

void index_search(Conn& w, int64_t id, std::string text) {
  // The text is moved into the callback, so the callback keeps its own copy whenever batch_end
  // runs it.
  w.batch_end([id, text = std::move(text)](Conn& c) {
    c.q("INSERT INTO orders_fts (rowid, search) VALUES (?, ?)").binds({id, text}).run();
  });
}

// The old text must be the one indexed before, which is why callers read the stored search and
// status before changing them.
void unindex_search(Conn& w, int64_t id, std::string text) {
  // A contentless index forgets a row only when told its old text.
  w.batch_end([id, text = std::move(text)](Conn& c) {
    c.q("INSERT INTO orders_fts (orders_fts, rowid, search) VALUES ('delete', ?, ?)").binds({id, text}).run();
  });
}

// The counter row is created at 1 for a business's first order and incremented by one after that,
// and RETURNING gives the new value. Numbers are kept per business, so after orders 1 and 2 of a
// business the next call returns 3.
int64_t next_number(Conn& w, int64_t business_id) {
  auto s = w.q("INSERT INTO order_counters (business_id, last_number) VALUES (?, 1) "
               "ON CONFLICT (business_id) DO UPDATE SET last_number = last_number + 1 RETURNING last_number");
  s.bind(1, business_id);
  s.step();
  int64_t n = s.i(0);
  s.run();
  return n;
}

void insert_order(Conn& w, Order& o) {
  // Every new order, whether created, imported or split off, gets the next number and starts at
  // version 1, whatever the caller set.
  o.number = next_number(w, o.business_id);
  o.version = 1;
  w.q("INSERT INTO orders (business_id, number, location_id, table_id, session_id, customer_id, type, status, "
      "customer_name, payment_method, notes, void_reason, subtotal_cents, discount_cents, tax_cents, total_cents, "
      "client_subtotal_cents, client_discount_cents, client_tax_cents, client_total_cents, search, created_by, "
      "created_at, updated_at, paid_at, voided_at, sent_at, version, tax_rate) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
      .binds({o.business_id, o.number, ov(o.location_id), ov(o.table_id), ov(o.session_id), ov(o.customer_id), o.type,
              o.status, o.customer_name, o.payment_method, o.notes, o.void_reason, o.totals.subtotal, o.totals.discount,
              o.totals.tax, o.totals.total, ov(o.client.subtotal), ov(o.client.discount), ov(o.client.tax),
              ov(o.client.total), search_text(o), o.created_by, o.created_at, o.updated_at, ov(o.paid_at), ov(o.voided_at),
              ov(o.sent_at), o.version, o.tax_rate})
      .run();
  // The id must be known before indexing and inserting lines, because both refer to it.
  o.id = w.last_id();
  index_search(w, o.id, indexed_text(o.business_id, o.status, search_text(o)));
  insert_items(w, o);
}

// Unicode characters, which is what trigrams count.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// The text as one FTS5 string: a substring search, no query syntax.
std::string fts_phrase(const std::string& text) {
  std::string p = "\"";
  for (char ch : text) {
    if (ch == '"') p.push_back('"');
    p.push_back(ch);
  }
  return p + "\"";
}

// %, _ and backslash each get a backslash, matching ESCAPE '\\' in the query, so 50% becomes
// %50\%%.
std::string like_pattern(const std::string& text) {
  std::string p = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') p.push_back('\\');
    p.push_back(ch);
  }
  return p + "%";
}

class SqliteOrderStore final : public OrderStore {
 public:
  explicit SqliteOrderStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // A key already seen returns its stored answer without inserting. A new key's answer is stored
  // in the same write as the order.
  idempotency::Keyed<Order> create_order(Order o, const std::optional<IdempotencyKey>& key,
                                         const idempotency::AnswerOf<Order>& answer) override {
    return db_->write([&](Conn& w) -> idempotency::Keyed<Order> {
      if (key)
        if (auto seen = seen_key(w, *key)) return *seen;
      insert_order(w, o);
      if (key) remember_key(w, *key, answer(o));
      return o;
    });
  }

  std::optional<Order> order(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kOrderSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    std::vector<Order> one{read_order(s)};
    s.run();
    load_items(*r, one);
    return one[0];
  }

  // Counts the matching orders, then fetches one page of ids, newest first, and loads each order
  // with its lines.
  OrderPage orders(const OrderQuery& q) override {
    auto r = db_->reader();
    std::string where = " WHERE o.business_id = ?";
    std::vector<Value> args{q.business_id};
    if (q.status) {
      where += " AND o.status = ?";
      args.emplace_back(*q.status);
    }
    if (q.location_id) {
      where += " AND o.location_id = ?";
      args.emplace_back(*q.location_id);
    }
    if (q.locations) {
      where += " AND o.location_id IN (NULL";
      for (auto id : *q.locations) {
        where += ",?";
        args.emplace_back(id);
      }
      where += ")";
    }
    // Newest first is highest number first: the (business, number) index
    // gives that order without sorting.
    std::string count_sql = "SELECT COUNT(*) FROM orders o", page_sql = "SELECT o.id FROM orders o";
    std::string newest_first = " ORDER BY o.number DESC";
    std::optional<std::string> mark_only;
    // An order number filter takes precedence, and the search text is then ignored.
    if (q.number) {
      where += " AND o.number = ?";
      args.emplace_back(*q.number);
    } else if (characters(q.search) >= 3) {
      // The trigram index finds the rows holding the text; CROSS JOIN keeps
      // it the outer loop (else the planner may run the match once per order).
      const std::string from = " FROM orders_fts CROSS JOIN orders o ON o.id = orders_fts.rowid";
      // Phrases side by side must all match, so a row needs the business mark, the text and, when
      // a status is given, the status mark.
      std::string match = fts_phrase(business_mark(q.business_id)) + " " + fts_phrase(q.search);
      if (q.status) match += " " + fts_phrase(status_mark(*q.status));
      // Without a location the marks alone scope the count: no row lookups.
      if (!q.location_id && !q.locations) mark_only = match;
      count_sql = "SELECT COUNT(*)" + from;
      page_sql = "SELECT o.id" + from;
      // Ids rise with numbers within a business; the index walks its ids
      // backwards and stops at the page instead of sorting every match.
      newest_first = " ORDER BY orders_fts.rowid DESC";
      where += " AND orders_fts MATCH ?";
      args.emplace_back(match);
    } else if (!q.search.empty()) {
      // Too short for trigrams: counted over the narrow search index; the
      // page walks the newest rows until it has enough.
      count_sql += " INDEXED BY orders_search";
      where += " AND o.search LIKE ? ESCAPE '\\'";
      args.emplace_back(like_pattern(q.search));
    }
    OrderPage page;
    // The count comes from the index alone, since the business and status marks already carry
    // those filters.
    if (mark_only) {
      auto s = r->q("SELECT COUNT(*) FROM orders_fts WHERE orders_fts MATCH ?");
      s.bind(1, *mark_only);
      if (s.step()) page.total = s.i(0);
    } else {
      auto s = r->q(count_sql + where);
      for (std::size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
      if (s.step()) page.total = s.i(0);
    }
    std::vector<int64_t> ids;
    // The page query is skipped when the offset is at or past the total.
    if (page.total > q.offset) {
      auto s = r->q(page_sql + where + newest_first + " LIMIT ? OFFSET ?");
      int n = 1;
      for (const auto& a : args) s.bind(n++, a);
      s.bind(n++, q.limit);
      s.bind(n, q.offset);
      while (s.step()) ids.push_back(s.i(0));
    }
    // Each id is read on its own, so the page keeps the newest-first order of the id query.
    for (int64_t id : ids) {
      auto s = r->q(kOrderSelect + std::string(" WHERE id = ?"));
      s.bind(1, id);
      if (s.step()) page.orders.push_back(read_order(s));
    }
    load_items(*r, page.orders);
    return page;
  }

  std::vector<Order> held_orders(int64_t business_id, std::optional<int64_t> location_id) override {
    auto r = db_->reader();
    std::vector<Order> out;
    // location_id is bound twice, so with no location every location matches. At most the 200
    // newest held orders by id are returned.
    auto s = r->q(kOrderSelect + std::string(" WHERE business_id = ? AND status = 'held' AND (? IS NULL OR location_id = ?) "
                                             "ORDER BY id DESC LIMIT 200"));
    s.binds({business_id, ov(location_id), ov(location_id)});
    while (s.step()) out.push_back(read_order(s));
    load_items(*r, out);
    return out;
  }

  idempotency::Keyed<std::optional<Order>> save_order(
      const Order& in, const std::optional<IdempotencyKey>& key,
      const idempotency::AnswerOf<std::optional<Order>>& answer) override {
    return db_->write([&](Conn& cn) -> idempotency::Keyed<std::optional<Order>> {
      Conn* w = &cn;
      if (key)
        if (auto seen = seen_key(*w, *key)) return *seen;
      Order o = in;
      std::string old_search, old_status, new_search = search_text(o);
      {
        // The old search and status are read before the update, because removing the index entry
        // needs the text as it was.
        auto s = w->q("SELECT search, status FROM orders WHERE business_id = ? AND id = ?");
        s.binds({o.business_id, o.id});
        if (s.step()) {
          old_search = s.t(0);
          old_status = s.t(1);
        }
      }
      // The update lands only when the stored version equals the caller's. Otherwise, or when the
      // order is missing, no row changes and the result is nullopt.
      w->q("UPDATE orders SET location_id = ?, table_id = ?, session_id = ?, customer_id = ?, type = ?, status = ?, "
           "customer_name = ?, payment_method = ?, notes = ?, void_reason = ?, subtotal_cents = ?, discount_cents = ?, "
           "tax_cents = ?, total_cents = ?, search = ?, updated_at = ?, paid_at = ?, voided_at = ?, sent_at = ?, "
           "version = version + 1 WHERE business_id = ? AND id = ? AND version = ?")
          .binds({ov(o.location_id), ov(o.table_id), ov(o.session_id), ov(o.customer_id), o.type, o.status,
                  o.customer_name, o.payment_method, o.notes, o.void_reason, o.totals.subtotal, o.totals.discount,
                  o.totals.tax, o.totals.total, new_search, o.updated_at, ov(o.paid_at), ov(o.voided_at),
                  ov(o.sent_at), o.business_id, o.id, o.version})
          .run();
      std::optional<Order> saved;
      if (w->changes() > 0) {
        // Of the existing lines, only the voided flag is written; their other fields stay as
        // stored.
        for (const auto& l : o.items)
          if (l.id)
            w->q("UPDATE order_items SET voided = ? WHERE order_id = ? AND id = ?")
                .binds({flag(l.voided), o.id, l.id})
                .run();
        insert_items(*w, o);
        // The index is rewritten only when the text it holds would change.
        if (old_search != new_search || old_status != o.status) {
          unindex_search(*w, o.id, indexed_text(o.business_id, old_status, old_search));
          index_search(*w, o.id, indexed_text(o.business_id, o.status, new_search));
        }
        // The row's version went up by one, so the returned order carries the version needed for
        // the next save.
        o.version += 1;
        saved = o;
      }
      // A lost race is not remembered: the retry should meet the order as it is now.
      if (key && saved) remember_key(*w, *key, answer(saved));
      return saved;
    });
  }

  idempotency::Keyed<std::optional<std::vector<Order>>> split_order(
      const Order& rest, std::vector<Order> parts, const std::optional<IdempotencyKey>& key,
      const idempotency::AnswerOf<std::optional<std::vector<Order>>>& answer) override {
    // A line missing half way rolls back the orders already split off.
    struct Missing {};
    try {
      return db_->write([&](Conn& cn) -> idempotency::Keyed<std::optional<std::vector<Order>>> {
        Conn* w = &cn;
        if (key)
          if (auto seen = seen_key(*w, *key)) return *seen;
        std::optional<std::vector<Order>> out;
        std::string old_search, status;
        {
          auto s = w->q("SELECT search, status, version FROM orders WHERE business_id = ? AND id = ?");
          s.binds({rest.business_id, rest.id});
          // Nothing is split when the order is missing, its version has moved on, or its status
          // isn't active; out is still empty in those cases.
          if (!s.step() || s.i(2) != rest.version || !active_status(s.t(1))) return out;
          old_search = s.t(0);
          status = s.t(1);
        }
        for (auto& n : parts) {
          // The lines keep their ids: insert_order adds only new ones, and they move below.
          insert_order(*w, n);
          for (const auto& l : n.items) {
            w->q("UPDATE order_items SET order_id = ? WHERE order_id = ? AND id = ?").binds({n.id, rest.id, l.id}).run();
            // A line not found on rest aborts the whole write, and the catch below turns that into
            // nullopt.
            if (w->changes() == 0) throw Missing{};
          }
        }
        Order o = rest;
        // The stored status is kept, not whatever rest carries. The version check above already
        // ran in this transaction, so the update needs no version guard.
        o.status = status;
        std::string new_search = search_text(o);
        w->q("UPDATE orders SET subtotal_cents = ?, discount_cents = ?, tax_cents = ?, total_cents = ?, search = ?, "
             "updated_at = ?, version = version + 1 WHERE business_id = ? AND id = ?")
            .binds({o.totals.subtotal, o.totals.discount, o.totals.tax, o.totals.total, new_search, o.updated_at,
                    o.business_id, o.id})
            .run();
        // search_text now covers only the lines passed in with rest, so the index entry is always
        // replaced.
        unindex_search(*w, o.id, indexed_text(o.business_id, o.status, old_search));
        index_search(*w, o.id, indexed_text(o.business_id, o.status, new_search));
        o.version += 1;
        // The result holds rest first, then the parts in the order given.
        out = std::vector<Order>{o};
        for (auto& n : parts) out->push_back(std::move(n));
        if (key) remember_key(*w, *key, answer(out));
        return out;
      });
    } catch (const Missing&) {
      return std::optional<std::vector<Order>>();
    }
  }

  // All orders go in one transaction, and each one gets a new number, a new id and version 1.
  void import_orders(std::vector<Order>& orders) override {
    auto w = db_->writer();
    Tx tx(*w);
    for (auto& o : orders) insert_order(*w, o);
    tx.commit();
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

// Uses the stored search text, and does nothing when the order isn't found for this business.
void reindex_order_status(Conn& w, int64_t business_id, int64_t id, const std::string& old_status,
                          const std::string& new_status) {
  std::string search;
  {
    auto s = w.q("SELECT search FROM orders WHERE business_id = ? AND id = ?");
    s.binds({business_id, id});
    if (!s.step()) return;
    search = s.t(0);
  }
  unindex_search(w, id, indexed_text(business_id, old_status, search));
  index_search(w, id, indexed_text(business_id, new_status, search));
}

std::unique_ptr<OrderStore> order_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteOrderStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
