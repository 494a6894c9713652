/*
 * Builds the full HTML of the sign-in form as one string: a fixed head with inline styles, an
 * optional error line, the email and password fields, and two hidden fields that carry redirect
 * and return_to through the POST to /signin. Every caller-supplied value passes through
 * html_escape before it goes into text or an attribute.
 */
#include "common/html.hpp"
#include "identity/signin.hpp"

namespace halvo_server {

// A plain page with no script at all, so it works under the strictest policy.
std::string signin_page(const std::string& message, const std::string& email, const std::string& redirect,
                        const std::string& return_to) {
  std::string out = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="same-origin">
<title>Sign in - Halvo POS</title>
<style>
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         background: #151515; color: #e8e6e1; font: 16px/1.4 system-ui, sans-serif; }
  form { width: min(360px, 90vw); background: #1c1b1a; border: 1px solid #e8e6e11f; border-radius: 12px;
         padding: 28px; box-sizing: border-box; }
  h1 { font-size: 22px; margin: 0 0 4px; }
  p.sub { margin: 0 0 20px; color: #e8e6e199; }
  label { display: block; font-size: 14px; margin: 14px 0 6px; color: #e8e6e199; }
  input { width: 100%; box-sizing: border-box; padding: 10px 12px; border-radius: 8px; border: 1px solid #e8e6e13a;
          background: #ffffff0f; color: inherit; font: inherit; }
  button { margin-top: 22px; width: 100%; padding: 11px; border: 0; border-radius: 8px; background: #e8e6e1;
           color: #151515; font: inherit; font-weight: 600; cursor: pointer; }
  .error { margin: 0 0 8px; padding: 10px 12px; border-radius: 8px; background: #5a1d1d; color: #ffd9d9; }
</style>
</head>
<body>
<form method="post" action="/signin" autocomplete="on">
  <h1>Halvo POS</h1>
  <p class="sub">Sign in to your business account</p>
)html";
  // The error paragraph is written only for a non-empty message; role alert marks it for screen
  // readers to announce.
  if (!message.empty()) out += "  <p class=\"error\" role=\"alert\" id=\"error\">" + html_escape(message) + "</p>\n";
  // The email comes back as the field's value, so a refused attempt need not retype it; the
  // password field is never given a value.
  out += "  <label for=\"email\">Email</label>\n  <input id=\"email\" name=\"email\" type=\"email\" required autofocus "
         "autocomplete=\"username\" value=\"" +
         html_escape(email) +
         "\">\n"
         "  <label for=\"password\">Password</label>\n  <input id=\"password\" name=\"password\" type=\"password\" "
         "required autocomplete=\"current-password\">\n";
  // redirect and return_to pass through the form post unchanged; an empty one gives an empty value
  // attribute, not a missing field.
  out += "  <input type=\"hidden\" name=\"redirect\" value=\"" + html_escape(redirect) + "\">\n";
  out += "  <input type=\"hidden\" name=\"return_to\" value=\"" + html_escape(return_to) + "\">\n";
  out += "  <button type=\"submit\">Sign in</button>\n</form>\n</body>\n</html>\n";
  return out;
}

}  // namespace halvo_server
