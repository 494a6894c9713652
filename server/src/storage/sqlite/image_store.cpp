/*
 * Stores uploaded images as blobs under a fresh UUID, with an optional byte quota per business.
 * save_image_within sums the business's stored bytes and inserts within one immediate transaction,
 * so concurrent uploads cannot together pass the quota; save_image inserts with no check. Lookups
 * use a pooled reader.
 */
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

class SqliteImageStore final : public ImageStore {
 public:
  explicit SqliteImageStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  StoredImage save_image(StoredImage img) override {
    auto w = db_->writer();
    img.id = new_uuid();
    img.created_at = now_seconds();
    auto s = w->q("INSERT INTO images (id, business_id, content_type, bytes, created_at) VALUES (?,?,?,?,?)");
    // The blob is bound without a copy, so img.bytes must outlive run, which it does here.
    s.binds({img.id, img.business_id, img.content_type}).bind_blob(4, img.bytes).bind(5, img.created_at).run();
    return img;
  }

  std::optional<StoredImage> save_image_within(StoredImage img, int64_t quota_bytes) override {
    auto w = db_->writer();
    Tx tx(*w);
    int64_t used = 0;
    {
      auto q = w->q("SELECT COALESCE(SUM(length(bytes)), 0) FROM images WHERE business_id = ?");
      q.bind(1, img.business_id);
      q.step();
      used = q.i(0);
    }
    // An image that fills the quota exactly is accepted: with 900 bytes used and a quota of 1000,
    // 100 bytes pass, while 101 return nullopt and nothing is written.
    if (used + static_cast<int64_t>(img.bytes.size()) > quota_bytes) return std::nullopt;
    img.id = new_uuid();
    img.created_at = now_seconds();
    auto s = w->q("INSERT INTO images (id, business_id, content_type, bytes, created_at) VALUES (?,?,?,?,?)");
    s.binds({img.id, img.business_id, img.content_type}).bind_blob(4, img.bytes).bind(5, img.created_at).run();
    tx.commit();
    return img;
  }

  int64_t bytes_used(int64_t business_id) override {
    auto r = db_->reader();
    auto s = r->q("SELECT COALESCE(SUM(length(bytes)), 0) FROM images WHERE business_id = ?");
    s.bind(1, business_id);
    s.step();
    return s.i(0);
  }

  std::optional<StoredImage> image(const std::string& id) override {
    auto r = db_->reader();
    auto s = r->q("SELECT id, business_id, content_type, bytes, created_at FROM images WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    // Fields are filled in the SELECT's column order.
    return StoredImage{s.t(0), s.i(1), s.t(2), s.blob(3), s.i(4)};
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<ImageStore> image_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteImageStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
