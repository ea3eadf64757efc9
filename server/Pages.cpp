// The web pages a player uses in the browser: sign-up, sign-in, the account
// with picture and friends, leaderboards and shared photos.
#include "server/Crypto.h"
#include "server/Html.h"
#include "server/Picture.h"
#include "server/Service.h"

namespace server {
namespace {

// Only our own paths: no scheme, no other host, no header tricks.
std::string safeReturn(const std::string& to, const std::string& fallback) {
    // A path must start with a single slash. "//host/x" and "/\host" both start with a slash, but
    // browsers read them as another host, so the second character is checked too. The size test
    // lets a bare "/" through without looking at a character that isn't there.
    if (to.empty() || to.size() > 2000 || to[0] != '/' || (to.size() > 1 && (to[1] == '/' || to[1] == '\\')))
        return fallback;
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up compare as large numbers and
    // pass. As a signed char they would be negative and fall under the 0x21 test.
    for (unsigned char ch : to) {
        // Below 0x21 lie the space and the control characters, among them CR and LF, which could
        // end the Location header and begin another one. A tab is refused too, because browsers
        // drop it from URLs and "/<tab>/host" would turn into "//host".
        if (ch < 0x21 || ch == 0x7f || ch == '\\') return fallback;
    }
    return to;
}

void seeOther(http::Response& res, const std::string& to) {
    res.status = 303;
    res.set_header("Location", to);
    res.set_header("Cache-Control", "no-store");
}

// Messages shown after a form on the account page, by code, so nobody can
// put words on our page through a link.
struct Message {
    // This is the value of the msg query parameter. The handlers for pictures and friends redirect
    // with these codes, so a code used there needs an entry in the table to show up.
    const char* code;
    bool error;
    // Inserted into the page without escaping, so it must be valid HTML as written.
    const char* text;
};
const Message kMessages[] = {
    {"sent", false, "Friend request sent."},
    {"already-sent", false, "You have already asked; they have not answered yet."},
    {"already-friends", false, "You are already friends."},
    {"now-friends", false, "You are now friends."},
    {"declined", false, "Request declined."},
    {"removed", false, "Friend removed."},
    {"no-user", true, "There is no player of that name."},
    {"self", true, "That is you."},
    {"no-request", true, "That request is no longer open."},
    {"picture", false, "Your picture has been changed."},
    {"bad-picture", true, "That picture could not be used. Send a PNG or JPEG up to 8 MiB."},
    {"expired", true, "The form had expired. Please try again."},
};

// Looks the code up and returns the matching paragraph: "removed" gives a "notice" saying "Friend
// removed.", "self" gives an "error". An empty or unknown code gives an empty string, so the page
// simply shows no message, and the parameter itself is never echoed.
std::string messageHtml(const std::string& code) {
    for (const Message& m : kMessages) {
        if (code == m.code) {
            return std::string("<p class=\"") + (m.error ? "error" : "notice") + "\" role=\"status\">" +
                   m.text + "</p>";
        }
    }
    return std::string();
}

// Builds a square image tag, with size used for both width and height. The separator is written
// &amp; because it stands inside an attribute; the browser reads it back as a plain &. cls goes in
// unescaped, so pass literals only.
std::string avatar(int64_t userId, int size, const char* cls) {
    return "<img class=\"" + std::string(cls) + "\" alt=\"\" src=\"/graph/" + std::to_string(userId) +
           "/picture?width=" + std::to_string(size) + "&amp;height=" + std::to_string(size) + "\">";
}

// One button as a form of its own, so that a friend action is a POST carrying the csrf token
// rather than a link. The other player travels in the "name" field, which friendForm reads. action
// and label are not escaped here and must be fixed text; id is escaped because it contains a
// player's name.
std::string userRowForm(const std::string& action, const std::string& csrf, const std::string& name,
                        const std::string& extraName, const std::string& extraValue, const std::string& label,
                        const std::string& id, bool secondary) {
    std::string form = "<form method=\"post\" action=\"" + action + "\">" + hiddenField("csrf", csrf) +
                       hiddenField("name", name);
    // An empty extraName leaves the additional field out, as the Remove button does. Accept and
    // Decline use it to send "answer".
    if (!extraName.empty()) form += hiddenField(extraName, extraValue);
    form += "<button type=\"submit\" id=\"" + htmlEscape(id) + "\"" +
            (secondary ? " class=\"secondary\"" : "") + ">" + label + "</button></form>";
    return form;
}

bool readForm(const http::Request& req, Form& form) {
    std::string body;
    return readBody(req, Service::kFormLimit, body) == BodyRead::Ok && parseForm(body, form);
}

}  // namespace

void Service::signInForm(http::Response& res, int status, const std::string& csrf, const std::string& back,
                         const std::string& problem, const std::string& name) {
    std::string body = "<h1>Sign in</h1><div class=\"card\">";
    if (!problem.empty()) body += "<p class=\"error\" role=\"alert\">" + htmlEscape(problem) + "</p>";
    body += "<form method=\"post\" action=\"/signin\">" + hiddenField("csrf", csrf) +
            hiddenField("return", back) +
            "<label for=\"name\">Name</label><input type=\"text\" id=\"name\" name=\"name\" required "
            "autocomplete=\"username\" autocapitalize=\"none\" value=\"" +
            htmlEscape(name) +
            "\"><label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
            "name=\"password\" required autocomplete=\"current-password\"><button type=\"submit\" "
            "id=\"signin\">Sign in</button></form>";
    if (options_.openSignup) {
        body += "<p>New here? <a id=\"signup-link\" href=\"" +
                htmlEscape("/signup?return=" + urlEncode(back)) + "\">Create an account</a></p>";
    }
    body += "</div>";
    page(res, status, "Sign in", body, std::nullopt, csrf);
}

void Service::signUpForm(http::Response& res, int status, const std::string& csrf, const std::string& back,
                         const std::string& problem, const std::string& name, const std::string& email) {
    std::string body = "<h1>Create an account</h1><div class=\"card\">";
    if (!problem.empty()) body += "<p class=\"error\" role=\"alert\">" + htmlEscape(problem) + "</p>";
    body += "<form method=\"post\" action=\"/signup\">" + hiddenField("csrf", csrf) +
            hiddenField("return", back) +
            "<label for=\"name\">Name</label><input type=\"text\" id=\"name\" name=\"name\" required "
            "minlength=\"3\" "
            "maxlength=\"32\" autocomplete=\"username\" autocapitalize=\"none\" value=\"" +
            htmlEscape(name) +
            "\"><p class=\"muted\">3 to 32 letters, digits, dots, dashes or underscores. Others see it.</p>"
            "<label for=\"email\">E-mail (optional)</label><input type=\"email\" id=\"email\" name=\"email\" "
            "autocomplete=\"email\" value=\"" +
            htmlEscape(email) +
            "\"><label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
            "name=\"password\" required minlength=\"8\" autocomplete=\"new-password\">"
            "<label for=\"password2\">Password again</label><input type=\"password\" id=\"password2\" "
            "name=\"password2\" required minlength=\"8\" autocomplete=\"new-password\">"
            "<button type=\"submit\" id=\"signup\">Create account</button></form>"
            "<p>Have an account? <a href=\"" +
            htmlEscape("/signin?return=" + urlEncode(back)) + "\">Sign in</a></p></div>";
    page(res, status, "Create an account", body, std::nullopt, csrf);
}

void Service::rootPage(const http::Request&, http::Response& res) { seeOther(res, "/account"); }

void Service::signInPage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    std::string back = safeReturn(req.get_param_value("return"), "/account");
    if (signedInUser(req)) return seeOther(res, back);
    signInForm(res, 200, csrf, back, "", "");
}

void Service::signInPost(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    Form form;
    if (!readForm(req, form))
        return signInForm(res, 400, csrf, "/account", "The form could not be read.", "");
    std::string back = safeReturn(formValue(form, "return"), "/account");
    std::string name = formValue(form, "name");
    if (!csrfValid(req, form, true))
        return signInForm(res, 403, csrf, back, "The form had expired. Please try again.", name);
    std::string problem;
    int64_t retryAfter = 0;
    std::optional<User> user =
        checkSignIn(name, formValue(form, "password"), clientOf(req), problem, retryAfter);
    if (!user) {
        if (retryAfter > 0) res.set_header("Retry-After", std::to_string(retryAfter));
        return signInForm(res, retryAfter > 0 ? 429 : 401, csrf, back, problem, name);
    }
    startSession(res, user->id);
    seeOther(res, back);
}

void Service::signUpPage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    if (!options_.openSignup) {
        return page(
            res, 404, "Sign-up closed",
            "<h1>Sign-up is closed</h1><div class=\"card\"><p>This server does not take new accounts. "
            "Ask its operator for one.</p></div>",
            signedInUser(req), csrf);
    }
    signUpForm(res, 200, csrf, safeReturn(req.get_param_value("return"), "/account"), "", "", "");
}

void Service::signUpPost(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    if (!options_.openSignup) {
        return page(res, 404, "Sign-up closed", "<h1>Sign-up is closed</h1>", std::nullopt, csrf);
    }
    Form form;
    if (!readForm(req, form))
        return signUpForm(res, 400, csrf, "/account", "The form could not be read.", "", "");
    std::string back = safeReturn(formValue(form, "return"), "/account");
    std::string name = formValue(form, "name");
    std::string email = formValue(form, "email");
    std::string password = formValue(form, "password");
    auto refuse = [&](int status, const std::string& why) {
        signUpForm(res, status, csrf, back, why, name, email);
    };
    if (!csrfValid(req, form, true)) return refuse(403, "The form had expired. Please try again.");
    if (!validUserName(name))
        return refuse(400, "Names are 3 to 32 letters, digits, dots, dashes or underscores.");
    if (email.size() > 254 || (!email.empty() && email.find('@') == std::string::npos)) {
        return refuse(400, "That e-mail address does not look right.");
    }
    if (password.size() < 8 || password.size() > 1024)
        return refuse(400, "Passwords are 8 to 1024 characters.");
    if (password != formValue(form, "password2")) return refuse(400, "The two passwords differ.");
    // Counted before the hash: a flood from one place costs it a few
    // hashes an hour, whatever the names.
    int64_t wait =
        store_.takeQuota("signup-from:" + addressKey(clientOf(req)), 3600, kSignupsPerHour, nowSeconds());
    if (wait > 0) {
        res.set_header("Retry-After", std::to_string(wait));
        return refuse(
            429, "Too many accounts were made from here lately. " + waitText(wait) + ", then try again.");
    }
    std::string hash = hashPassword(password);
    if (hash.empty()) return refuse(500, "The password could not be stored. Please try again.");
    std::optional<int64_t> id = store_.addUser(name, hash, email, nowSeconds());
    if (!id) return refuse(409, "That name is taken.");
    startSession(res, *id);
    seeOther(res, back);
}

void Service::signOutPost(const http::Request& req, http::Response& res) {
    Form form;
    if (readForm(req, form) && csrfValid(req, form)) endSession(req, res);
    seeOther(res, "/signin");
}

void Service::accountPage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    std::optional<User> user = signedInUser(req);
    if (!user) return seeOther(res, "/signin?return=%2Faccount");
    FriendRequests requests = store_.friendRequests(user->id);
    std::vector<User> friends = store_.friends(user->id);
    std::string body = "<h1>Your account</h1>" + messageHtml(req.get_param_value("msg"));
    body += "<div class=\"card\"><ul class=\"plain\"><li>" + avatar(user->id, 96, "avatar big") +
            "<div class=\"grow\"><strong id=\"account-name\">" + htmlEscape(user->name) + "</strong>";
    if (!user->email.empty()) body += "<br><span class=\"muted\">" + htmlEscape(user->email) + "</span>";
    body +=
        "</div></li></ul><form method=\"post\" action=\"/account/picture\" "
        "enctype=\"multipart/form-data\">" +
        hiddenField("csrf", csrf) +
        "<label for=\"picture\">Change your picture (PNG or JPEG)</label><input type=\"file\" "
        "id=\"picture\" "
        "name=\"picture\" accept=\"image/png,image/jpeg\" required><br><button type=\"submit\" "
        "id=\"upload\">Upload picture</button></form></div>";

    body += "<h2>Add a friend</h2><div class=\"card\"><form method=\"post\" action=\"/account/friends\">" +
            hiddenField("csrf", csrf) +
            "<label for=\"friend-name\">Their name</label><input type=\"text\" id=\"friend-name\" "
            "name=\"name\" "
            "required autocapitalize=\"none\"><button type=\"submit\" id=\"send-request\">Send friend "
            "request</button></form></div>";

    if (!requests.incoming.empty()) {
        body += "<h2>Friend requests</h2><div class=\"card\"><ul class=\"plain\" id=\"incoming\">";
        for (const User& u : requests.incoming) {
            body += "<li>" + avatar(u.id, 48, "avatar") + "<span class=\"grow\">" + htmlEscape(u.name) +
                    "</span>" +
                    userRowForm("/account/friends/answer", csrf, u.name, "answer", "accept", "Accept",
                                "accept-" + u.name, false) +
                    userRowForm("/account/friends/answer", csrf, u.name, "answer", "decline", "Decline",
                                "decline-" + u.name, true) +
                    "</li>";
        }
        body += "</ul></div>";
    }
    if (!requests.outgoing.empty()) {
        body += "<h2>Waiting for an answer</h2><div class=\"card\"><ul class=\"plain\" id=\"outgoing\">";
        for (const User& u : requests.outgoing) {
            body += "<li>" + avatar(u.id, 48, "avatar") + "<span class=\"grow\">" + htmlEscape(u.name) +
                    "</span></li>";
        }
        body += "</ul></div>";
    }
    body += "<h2>Friends</h2><div class=\"card\"><ul class=\"plain\" id=\"friends\">";
    if (friends.empty()) body += "<li class=\"muted\">No friends yet. Ask for one above.</li>";
    for (const User& u : friends) {
        body +=
            "<li>" + avatar(u.id, 48, "avatar") + "<span class=\"grow\">" + htmlEscape(u.name) + "</span>" +
            userRowForm("/account/friends/remove", csrf, u.name, "", "", "Remove", "remove-" + u.name, true) +
            "</li>";
    }
    body += "</ul></div>";
    page(res, 200, "Your account", body, user, csrf);
}

void Service::accountPicturePost(const http::Request& req, http::Response& res) {
    std::optional<User> user = signedInUser(req);
    if (!user) {
        res.set_header("Connection", "close");
        return seeOther(res, "/signin?return=%2Faccount");
    }
    std::multimap<std::string, Part> parts;
    BodyRead read = readMultipart(req, kPhotoLimit + 4096, 4, parts);
    if (read == BodyRead::TooLarge) {
        res.set_header("Connection", "close");
        return seeOther(res, "/account?msg=bad-picture");
    }
    Form form;
    if (parts.count("csrf") == 1) form.emplace("csrf", parts.find("csrf")->second.content);
    if (read != BodyRead::Ok || !csrfValid(req, form)) return seeOther(res, "/account?msg=expired");
    std::string png, problem;
    ImageVerdict verdict = parts.count("picture") == 1
                               ? playerPicturePng(parts.find("picture")->second.content, png, problem)
                               : ImageVerdict::Refused;
    if (verdict == ImageVerdict::Busy) {
        res.set_header("Retry-After", "5");
        return page(res, 503, "Try again",
                    "<h1>Try again in a moment</h1><p>The server is busy with other pictures. "
                    "<a href=\"/account\">Back to your account</a></p>",
                    user, csrfToken(req, res));
    }
    if (verdict != ImageVerdict::Sound) return seeOther(res, "/account?msg=bad-picture");
    store_.setPicture(user->id, png, nowSeconds());
    seeOther(res, "/account?msg=picture");
}

void Service::friendForm(
    const http::Request& req, http::Response& res,
    const std::function<std::string(const User& me, const User& other, const Form& form)>& act) {
    std::optional<User> user = signedInUser(req);
    if (!user) return seeOther(res, "/signin?return=%2Faccount");
    Form form;
    if (!readForm(req, form) || !csrfValid(req, form)) return seeOther(res, "/account?msg=expired");
    std::string name = formValue(form, "name");
    std::optional<User> other = validUserName(name) ? store_.userByName(name) : std::nullopt;
    if (!other) return seeOther(res, "/account?msg=no-user");
    if (other->id == user->id) return seeOther(res, "/account?msg=self");
    seeOther(res, "/account?msg=" + act(*user, *other, form));
}

void Service::friendRequestPost(const http::Request& req, http::Response& res) {
    friendForm(req, res, [this](const User& me, const User& other, const Form&) -> std::string {
        switch (store_.requestFriend(me.id, other.id, nowSeconds())) {
            case Store::RequestResult::Sent:
                return "sent";
            case Store::RequestResult::AlreadySent:
                return "already-sent";
            case Store::RequestResult::AlreadyFriends:
                return "already-friends";
            case Store::RequestResult::BecameFriends:
                return "now-friends";
        }
        return "sent";
    });
}

void Service::friendAnswerPost(const http::Request& req, http::Response& res) {
    friendForm(req, res, [this](const User& me, const User& other, const Form& form) -> std::string {
        bool accept = formValue(form, "answer") == "accept";
        if (!store_.answerRequest(me.id, other.id, accept, nowSeconds())) return "no-request";
        return accept ? "now-friends" : "declined";
    });
}

void Service::friendRemovePost(const http::Request& req, http::Response& res) {
    friendForm(req, res, [this](const User& me, const User& other, const Form&) -> std::string {
        store_.removeFriendship(me.id, other.id);
        return "removed";
    });
}

void Service::leaderboardPage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    std::optional<User> user = signedInUser(req);
    std::string id = req.matches[1];
    std::optional<App> app = id.size() <= 200 ? store_.appByLeaderboard(id) : std::nullopt;
    if (!app) {
        return page(res, 404, "No such leaderboard",
                    "<h1>No such leaderboard</h1><div class=\"card\"><p>There is no leaderboard with that "
                    "name.</p></div>",
                    user, csrf);
    }
    Span span = spanFromName(req.get_param_value("span")).value_or(Span::AllTime);
    int64_t period = periodOf(span, nowSeconds());
    std::vector<RankedEntry> top = store_.leaderboardPage(id, span, period, 0, 50);
    std::string base = "/leaderboards/" + urlEncode(id);
    std::string body = "<h1>Leaderboard</h1><nav class=\"tabs\">";
    const std::pair<Span, const char*> tabs[] = {
        {Span::AllTime, "All time"}, {Span::Weekly, "This week"}, {Span::Daily, "Today"}};
    for (const auto& tab : tabs) {
        body += "<a id=\"span-" + std::string(spanName(tab.first)) + "\" href=\"" +
                htmlEscape(base + "?span=" + spanName(tab.first)) + "\"" +
                (tab.first == span ? " class=\"current\" aria-current=\"page\"" : "") + ">" + tab.second +
                "</a>";
    }
    body += "</nav>";
    auto row = [&](const RankedEntry& e) {
        bool me = user && e.userId == user->id;
        return std::string("<tr") + (me ? " class=\"me\" id=\"my-row\"" : "") + "><td class=\"num\">" +
               std::to_string(e.rank) + "</td><td>" + htmlEscape(e.name) + (me ? " (you)" : "") +
               "</td><td class=\"num\">" + std::to_string(e.score) + "</td></tr>";
    };
    if (top.empty()) {
        body += "<div class=\"card\"><p>No scores yet.</p></div>";
    } else {
        body +=
            "<table id=\"board\"><thead><tr><th class=\"num\">Rank</th><th>Player</th><th "
            "class=\"num\">Score</th></tr></thead><tbody>";
        bool shown = false;
        for (const RankedEntry& e : top) {
            shown = shown || (user && e.userId == user->id);
            body += row(e);
        }
        if (user && !shown) {
            std::optional<RankedEntry> mine = store_.playerEntry(id, span, period, user->id);
            if (mine) body += "<tr><td colspan=\"3\" class=\"muted\">&hellip;</td></tr>" + row(*mine);
        }
        body += "</tbody></table>";
    }
    if (!user)
        body += "<p class=\"muted\"><a href=\"/signin?return=" + urlEncode(base) +
                "\">Sign in</a> to see your own place.</p>";
    page(res, 200, "Leaderboard", body, user, csrf);
}

std::optional<Photo> Service::visiblePhoto(const http::Request& req, const std::optional<User>& user) {
    std::string id = req.matches[1];
    if (!user || id.size() > 64) return std::nullopt;
    std::optional<Photo> photo = store_.photo(id);
    if (!photo) return std::nullopt;
    if (photo->userId != user->id && !store_.areFriends(photo->userId, user->id)) return std::nullopt;
    return photo;
}

void Service::photoPage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    std::optional<User> user = signedInUser(req);
    if (!user) return seeOther(res, "/signin?return=" + urlEncode(req.path));
    std::optional<Photo> photo = visiblePhoto(req, user);
    if (!photo) {
        return page(res, 404, "No such photo",
                    "<h1>No such photo</h1><div class=\"card\"><p>This photo does not exist or is not shared "
                    "with you.</p></div>",
                    user, csrf);
    }
    std::optional<User> owner = store_.userById(photo->userId);
    std::string body =
        "<div class=\"card\"><ul class=\"plain\"><li>" + avatar(photo->userId, 48, "avatar") +
        "<strong class=\"grow\">" + htmlEscape(owner ? owner->name : std::string()) +
        "</strong></li></ul><img class=\"photo\" id=\"photo\" alt=\"Shared picture\" src=\"/photos/" +
        photo->id + "/image\">";
    if (!photo->caption.empty()) body += "<p id=\"caption\">" + htmlEscape(photo->caption) + "</p>";
    body += "</div>";
    page(res, 200, "Photo", body, user, csrf);
}

void Service::photoImage(const http::Request& req, http::Response& res) {
    std::optional<Photo> photo = visiblePhoto(req, signedInUser(req));
    if (!photo) {
        res.status = 404;
        return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "private, max-age=300");
    res.set_content(photo->data, photo->mime.c_str());
}

}  // namespace server
