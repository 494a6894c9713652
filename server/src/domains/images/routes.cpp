/*
 * Serves stored product pictures by id and accepts new ones from owners and admins, keeping each
 * business within a byte quota. An upload is checked twice. upload_precheck looks at the role, the
 * declared content type and Content-Length before the body is read. upload then checks the real
 * body's size and leading bytes before the store saves it within the quota. Reads need no account:
 * a picture is found only through its canonical id and is answered with long-lived cache headers
 * and an ETag built from that id.
 */
#include "domains/images/routes.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/text.hpp"
#include "common/uuid.hpp"
#include "domains/images/sniff.hpp"
#include "http/files.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;
using http::Run;

namespace {

// The only content types accepted; the refusal text in check_type and the names in type_name cover
// the same five.
const std::vector<std::string> kTypes = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/svg+xml"};

http::Result get_image(ImageStore& store, const http::Request& req) {
  // Fetching other sites' addresses for anyone who asks would make this an
  // open proxy; a terminal shows foreign pictures itself or not at all.
  if (req.query.contains("url")) return fail(Fault::not_found, "This server does not fetch images from other addresses.");
  std::optional<std::string> id;
  // A missing or malformed id leaves id empty and gets the same not-found answer as an unknown
  // one.
  if (auto it = req.query.find("id"); it != req.query.end()) id = canonical_uuid(it->second);
  if (!id) return fail(Fault::not_found, "Image not found.");
  auto img = store.image(*id);
  if (!img) return fail(Fault::not_found, "Image not found.");
  http::Response r;
  // The id never gets other content, so the quoted id alone serves as the entity tag; 31536000
  // seconds is one year.
  std::string etag = "\"" + *id + "\"";
  r.headers = {{"Cache-Control", "public, max-age=31536000, immutable"}, {"ETag", etag}, {"X-Content-Type-Options", "nosniff"}};
  // SVG is text that can carry script, so it is sent with the image policy as well as nosniff.
  if (img->content_type == "image/svg+xml") r.headers.emplace_back("Content-Security-Policy", http::kImagePolicy);
  // A matching If-None-Match is answered 304 with the cache headers but no body or content type.
  if (http::etag_matches(req.header("if-none-match"), etag)) {
    r.status = 304;
    r.content_type.clear();
    return r;
  }
  r.content_type = img->content_type;
  r.body = std::move(img->bytes);
  return r;
}

std::string declared_type(const http::Request& req) {
  std::string type = req.header("content-type");
  // Drops parameters and case, so "Image/PNG; charset=x" becomes "image/png".
  return to_lower(trim(type.substr(0, type.find(';'))));
}

const char* type_name(const std::string& type) {
  if (type == "image/png") return "PNG";
  if (type == "image/jpeg") return "JPEG";
  if (type == "image/webp") return "WebP";
  if (type == "image/gif") return "GIF";
  // Any other type ends here, so callers should pass only types that check_type accepted.
  return "SVG";
}

Expected<void> check_type(const std::string& type) {
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end())
    return fail(Fault::unsupported_type, "Upload a PNG, JPEG, WebP, GIF or SVG image.");
  return {};
}

Error quota_used(int64_t quota_bytes) {
  // The quota is shown in whole MiB: 52428800 >> 20 is 50.
  return Error{Fault::too_large, "This business has used all of its " + std::to_string(quota_bytes >> 20) +
                                     " MiB for pictures. Remove unused pictures or ask the operator for more.", {}};
}

Expected<StoredImage> upload(ImageStore& store, int64_t quota_bytes, const http::Caller& who, const http::Request& req) {
  std::string type = declared_type(req);
  TRY_VOID(check_type(type));
  // The checks run cheapest first; a body over the limit is refused before its bytes are
  // inspected.
  if (req.body.empty()) return fail(Fault::invalid, "The image is empty.");
  if (req.body.size() > http::kMaxUploadBytes) return fail(Fault::too_large, "The image is larger than 5 MiB.");
  if (!image_matches_type(type, req.body))
    return fail(Fault::unsupported_type, std::string("The file is not the ") + type_name(type) + " image it claims to be.");
  StoredImage img;
  img.business_id = who.business_id;
  img.content_type = type;
  img.bytes = req.body;
  // The store checks the quota and writes in one transaction; nullopt means this picture would
  // take the business past it.
  auto saved = store.save_image_within(std::move(img), quota_bytes);
  if (!saved) return std::unexpected(quota_used(quota_bytes));
  return *saved;
}

}  // namespace

constexpr const char* kUploadRefusal = "Only the business owner or an admin can upload product pictures.";

std::optional<http::Response> upload_precheck(ImagesContext& ctx, int64_t quota_bytes, const http::Caller& who,
                                              const http::Request& head) {
  // The route's own rule, before the body is read; the staff session is left
  // to the router, as checking it here would use up a one-action session.
  if (!who.manager()) return http::error_response(403, kUploadRefusal);
  if (auto t = check_type(declared_type(head)); !t) return http::error_response(t.error());
  int64_t declared = 0;
  // A missing Content-Length counts as 0, so this only refuses uploads whose declared size already
  // overflows. For example, 49 MiB used plus 2 MiB declared against a 50 MiB quota is refused
  // here; upload checks again against the real body.
  if (auto len = head.header("content-length"); !len.empty()) declared = std::atoll(len.c_str());
  if (ctx.stores.images->bytes_used(who.business_id) + declared > quota_bytes)
    return http::error_response(quota_used(quota_bytes));
  return std::nullopt;
}

std::vector<http::Route> image_routes(ImagesContext& ctx, int64_t quota_bytes) {
  auto& store = *ctx.stores.images;
  // An <img> sends no token, and the id cannot be guessed.
  auto get = [&store](Call& c) { c.reply(get_image(store, c.req)); };
  return {
      {"GET", "/upload", Access::anyone(), get},
      {"HEAD", "/upload", Access::anyone(), get},
      {"POST", "/upload", Access::at_least(http::Role::admin, kUploadRefusal)
                                  .and_staff(http::StaffNeed::manager),
       [&store, quota_bytes, base = ctx.public_url](Call& c) {
         c.reply(then(upload(store, quota_bytes, c.who, c.req), [&](const StoredImage& img) {
           // The answer carries the new id and an address on this server's public URL that the GET
           // route serves.
           return http::ok(json{{"id", img.id}, {"url", base + "/upload?id=" + img.id}}, 201);
         }));
       }},
  };
}

}  // namespace halvo_server
