#include "domains/images/routes.hpp"

#include <algorithm>

#include "common/util.hpp"
#include "http/files.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;
using http::Run;

namespace {

const std::vector<std::string> kTypes = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/svg+xml"};

http::Result get_image(ImageStore& store, const http::Request& req) {
  // Fetching other sites' addresses for anyone who asks would make this an
  // open proxy; a terminal shows foreign pictures itself or not at all.
  if (req.query.contains("url")) return fail(Fault::not_found, "This server does not fetch images from other addresses.");
  std::optional<std::string> id;
  if (auto it = req.query.find("id"); it != req.query.end()) id = canonical_uuid(it->second);
  if (!id) return fail(Fault::not_found, "Image not found.");
  auto img = store.image(*id);
  if (!img) return fail(Fault::not_found, "Image not found.");
  http::Response r;
  std::string etag = "\"" + *id + "\"";
  r.headers = {{"Cache-Control", "public, max-age=31536000, immutable"}, {"ETag", etag}, {"X-Content-Type-Options", "nosniff"}};
  if (img->content_type == "image/svg+xml") r.headers.emplace_back("Content-Security-Policy", http::kImagePolicy);
  if (http::etag_matches(req.header("if-none-match"), etag)) {
    r.status = 304;
    r.content_type.clear();
    return r;
  }
  r.content_type = img->content_type;
  r.body = std::move(img->bytes);
  return r;
}

Expected<StoredImage> upload(ImageStore& store, const http::Caller& who, const http::Request& req) {
  std::string type = req.header("content-type");
  type = to_lower(trim(type.substr(0, type.find(';'))));
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end())
    return fail(Fault::unsupported_type, "Upload a PNG, JPEG, WebP, GIF or SVG image.");
  if (req.body.empty()) return fail(Fault::invalid, "The image is empty.");
  if (req.body.size() > http::kMaxUploadBytes) return fail(Fault::too_large, "The image is larger than 5 MiB.");
  StoredImage img;
  img.business_id = who.business_id;
  img.content_type = type;
  img.bytes = req.body;
  return store.save_image(std::move(img));
}

}  // namespace

std::vector<http::Route> image_routes(DomainContext& ctx) {
  auto& store = *ctx.stores.images;
  // An <img> sends no token, and the id cannot be guessed.
  auto get = [&store](Call& c) { c.reply(get_image(store, c.req)); };
  return {
      {"GET", "/upload", Access::anyone(), get},
      {"HEAD", "/upload", Access::anyone(), get},
      {"POST", "/upload", Access::at_least(http::Role::admin, "Only the business owner or an admin can upload product pictures.")
                                  .and_staff(http::StaffNeed::manager),
       [&store, base = ctx.public_url](Call& c) {
         c.reply(then(upload(store, c.who, c.req), [&](const StoredImage& img) {
           return http::ok(json{{"id", img.id}, {"url", base + "/upload?id=" + img.id}}, 201);
         }));
       }},
  };
}

}  // namespace halvo_server
