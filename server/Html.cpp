#include "server/Html.h"

#include "server/Web.h"

namespace server {
namespace {

const char* const kStyle = R"CSS(
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;background:#faf8ef;color:#3c3a32}
header{background:#776e65;color:#fff;padding:10px 16px;display:flex;flex-wrap:wrap;align-items:center;gap:8px 16px}
header a{color:#fff;text-decoration:none}
header .brand{font-weight:700;font-size:20px;margin-right:auto}
header form{margin:0}
main{max-width:720px;margin:0 auto;padding:16px}
h1{font-size:26px;margin:8px 0 16px}
h2{font-size:20px;margin:24px 0 8px}
.card{background:#fff;border-radius:8px;padding:16px;box-shadow:0 1px 3px rgba(0,0,0,.12);margin-bottom:16px}
label{display:block;font-weight:600;margin:12px 0 4px}
input[type=text],input[type=password],input[type=email]{width:100%;padding:10px;font-size:16px;border:1px solid #9c8a79;border-radius:6px}
input[type=file]{max-width:100%}
button,.button{display:inline-block;border:0;border-radius:6px;padding:10px 18px;font-size:16px;font-weight:600;background:#85715f;color:#fff;cursor:pointer;text-decoration:none;margin:12px 8px 0 0}
button.secondary,.button.secondary{background:#cdc1b4;color:#3c3a32}
header button{margin:0;padding:6px 12px;background:#5b4e42}
.error{background:#fde2e1;color:#8a1c1c;border-radius:6px;padding:10px 12px;margin:8px 0}
.notice{background:#e4f4e2;color:#24572a;border-radius:6px;padding:10px 12px;margin:8px 0}
ul.plain{list-style:none;padding:0;margin:0}
ul.plain li{display:flex;flex-wrap:wrap;align-items:center;gap:8px;padding:8px 0;border-bottom:1px solid #eee4da}
ul.plain li:last-child{border-bottom:0}
.card>form>label:first-of-type,.card>p:first-child{margin-top:0}
ul.plain li form{display:inline;margin:0}
ul.plain li button{margin:0;padding:6px 12px}
.grow{flex:1 1 auto;min-width:0;overflow-wrap:anywhere}
.avatar{width:48px;height:48px;border-radius:50%;flex:none}
.avatar.big{width:96px;height:96px}
table{width:100%;border-collapse:collapse;background:#fff}
th,td{padding:8px;text-align:left;border-bottom:1px solid #eee4da;overflow-wrap:anywhere}
td.num,th.num{text-align:right;white-space:nowrap}
tr.me{background:#f3d774;font-weight:700}
nav.tabs{display:flex;flex-wrap:wrap;gap:8px;margin-bottom:12px}
nav.tabs a{padding:8px 14px;border-radius:6px;background:#eee4da;color:#3c3a32;text-decoration:none}
nav.tabs a.current{background:#85715f;color:#fff}
ul.scopes{padding-left:20px}
img.photo{max-width:100%;height:auto;border-radius:6px;display:block}
.muted{color:#776e65;font-size:14px}
)CSS";

}  // namespace

// Both arguments are escaped because they sit inside double-quoted attributes, where a quote in a
// value such as a redirect address would otherwise end the attribute early.
std::string hiddenField(const std::string& name, const std::string& value) {
    return "<input type=\"hidden\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) + "\">";
}

std::string htmlPage(const std::string& title, const std::string& body, const std::string& userName,
                     const std::string& csrf) {
    std::string who;
    // Without a user name csrf is ignored. Signing out changes state, so it is a POST form
    // carrying csrf and not a plain link.
    if (userName.empty()) {
        who = "<a href=\"/signin\">Sign in</a>";
    } else {
        who = "<a href=\"/account\">" + htmlEscape(userName) +
              "</a><form method=\"post\" action=\"/signout\">" + hiddenField("csrf", csrf) +
              "<button type=\"submit\">Sign out</button></form>";
    }
    // The doctype comes first to keep browsers out of quirks mode, and the charset precedes the
    // title so that the title's bytes are decoded correctly.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           htmlEscape(title) + " - Kavrel 2048</title><style>" + kStyle +
           "</style></head><body><header><a class=\"brand\" href=\"/account\">Kavrel 2048</a>" + who +
           "</header><main>" + body + "</main></body></html>\n";
}

}  // namespace server
