/*
 * Serves GET and PUT /pos/settings for the caller's business. A read turns the stored settings
 * into JSON whose feature switches start from the profile's defaults and let stored booleans
 * override them. A write checks the body in apply, which returns a changed copy, and only then
 * stores it and answers with the new settings.
 */
#include "domains/settings/routes.hpp"

#include <algorithm>

#include "http/body.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Body;
using http::Call;
using http::json;

namespace {

// The only profiles a PUT accepts; profile_features gives non-restaurant, non-quick-service
// profiles such as retail the base switches.
const std::vector<std::string> kProfiles = {"retail", "restaurant", "quick_service"};
// Only these keys are kept in features_json or shown; other keys in a body are skipped.
const std::vector<std::string> kFeatureKeys = {"tables",    "kitchen_display", "modifiers", "combos",     "tips",
                                               "gift_cards", "customers",      "inventory", "cash_drawer"};
const std::vector<std::string> kThemes = {"dark", "light", "midnight", "slate", "aurora"};

bool one_of(const std::string& v, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// camelCase keys arrive as snake_case from the terminal, but accept both.
std::string snake(const std::string& key) {
  // Each capital letter becomes '_' plus its lowercase, so "kitchenDisplay" becomes
  // "kitchen_display" and "giftCards" becomes "gift_cards".
  std::string out;
  for (char ch : key) {
    if (ch >= 'A' && ch <= 'Z') {
      out.push_back('_');
      out.push_back(static_cast<char>(ch - 'A' + 'a'));
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Restaurant turns every switch on; quick service all but tables; any other profile only the last
// four.
json profile_features(const std::string& profile) {
  bool r = profile == "restaurant", q = profile == "quick_service";
  return json{{"tables", r},   {"kitchen_display", r || q}, {"modifiers", r || q}, {"combos", r || q},
              {"tips", r || q}, {"gift_cards", true},       {"customers", true},   {"inventory", true},
              {"cash_drawer", true}};
}

json settings_json(const PosSettings& s) {
  json features = profile_features(s.business_profile);
  // Parsed without exceptions: malformed stored text yields a non-object and leaves the profile's
  // defaults as they are.
  auto stored = json::parse(s.features_json.empty() ? "{}" : s.features_json, nullptr, false);
  if (stored.is_object())
    for (const auto& k : kFeatureKeys)
      if (stored.contains(k) && stored[k].is_boolean()) features[k] = stored[k];
  return json{{"settings",
               {{"business_profile", s.business_profile},
                {"theme", s.theme},
                {"features", features},
                {"receipt_footer", s.receipt_footer}}}};
}

// A change of only the fields given; a new profile brings its own switches.
Expected<PosSettings> apply(PosSettings cur, const Body& b) {
  // Stored switches that are not an object are dropped and start empty.
  json features = json::parse(cur.features_json.empty() ? "{}" : cur.features_json, nullptr, false);
  if (!features.is_object()) features = json::object();
  TRY(profile, b.text("business_profile", 32));
  if (profile) {
    if (!one_of(*profile, kProfiles)) return fail(Fault::invalid, "business_profile must be retail, restaurant or quick_service.");
    // Given switches go over the new profile's own.
    if (*profile != cur.business_profile) features = json::object();
    cur.business_profile = *profile;
  }
  TRY(theme, b.text("theme", 32));
  if (theme) {
    if (!one_of(*theme, kThemes)) return fail(Fault::invalid, "theme must be one of dark, light, midnight, slate, aurora.");
    cur.theme = *theme;
  }
  // Switches are read after the profile, so switches in the same body override the new profile's
  // defaults.
  if (b.has("features")) {
    if (!b.raw()["features"].is_object()) return fail(Fault::invalid, "features must be an object of switches.");
    for (const auto& [k, v] : b.raw()["features"].items()) {
      std::string key = snake(k);
      if (!one_of(key, kFeatureKeys)) continue;
      // One non-boolean switch refuses the whole change; nothing is stored since apply only edits
      // a copy.
      if (!v.is_boolean()) return fail(Fault::invalid, "features." + key + " must be true or false.");
      features[key] = v;
    }
  }
  TRY(footer, b.text("receipt_footer", 500));
  if (footer) cur.receipt_footer = *footer;
  // Only the overrides are stored; defaults are added back at read time by settings_json.
  cur.features_json = features.dump();
  return cur;
}

}  // namespace

// The handlers hold a reference to the store, which must outlive the routes; writing needs an
// admin role and a manager's staff session.
std::vector<http::Route> settings_routes(SettingsContext& ctx) {
  auto& store = *ctx.stores.settings;
  return {
      {"GET", "/pos/settings", Access::account(),
       [&store](Call& c) { c.reply(http::ok(settings_json(store.settings(c.who.business_id)))); }},
      {"PUT", "/pos/settings", Access::at_least(http::Role::admin, "Only the business owner or an admin can change the settings.")
                                       .and_staff(http::StaffNeed::manager),
       [&store](Call& c) {
         http::with_body(c, [&](const Body& b) -> http::Result {
           TRY(next, apply(store.settings(c.who.business_id), b));
           store.put_settings(c.who.business_id, next);
           return http::ok(settings_json(next));
         });
       }},
  };
}

}  // namespace halvo_server
