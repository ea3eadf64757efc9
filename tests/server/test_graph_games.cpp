// The graph API and the leaderboards through the real server: friends'
// scores, posting with and without the scope, score and parameter checks,
// pictures, photo uploads, ranked pages and the caller's own rank.
#include <gtest/gtest.h>
#include <png.h>
#include <rapidjson/document.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "ServedFixture.h"
#include "server/Picture.h"
#include "server/Web.h"

namespace servertest {
namespace {

// An unparsable or empty body becomes an empty object, so callers can use HasMember, which
// RapidJSON allows only on objects. A body that is valid JSON but no object comes back unchanged.
rapidjson::Document parse(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (doc.HasParseError()) doc.SetObject();
    return doc;
}

// A solid picture in the given format, made with libpng or libjpeg-turbo
// (not the server's own encoder, which only ever writes PNG).
std::string solidPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b, bool jpeg) {
    std::vector<uint8_t> pixels;
    // Four bytes a pixel with no padding between rows; both encoders below rely on that layout.
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    if (jpeg) {
        tjhandle handle = tjInitCompress();
        // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why
        // tjFree has to release it.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // Quality 90 with 4:2:0 chroma is lossy, so a colour sent through this branch can only be
        // compared with a tolerance.
        int rc = tjCompress2(handle, pixels.data(), w, w * 4, h, TJPF_RGBA, &out, &size, TJSAMP_420, 90, 0);
        // The bytes are copied out before tjFree releases the buffer. A failed compression gives
        // an empty string.
        std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
        tjFree(out);
        tjDestroy(handle);
        return bytes;
    }
    png_image image{};
    // libpng's simplified API checks the version field and refuses a structure where it is not
    // set.
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only measures: it stores the space needed in size. A row stride
    // of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    // The second call sets size to the bytes really written, so the string is cut to that length.
    bytes.resize(size);
    return bytes;
}

// A width and height of 0 mean the bytes could not be decoded, so a size check on the result fails
// instead of reading stray pixels.
struct Decoded {
    int w = 0, h = 0;
    uint8_t r = 0, g = 0, b = 0;  // the centre pixel
};
Decoded decodePng(const std::string& png) {
    Decoded d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // This reads only the header and fills in width, height and the file's own format.
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return d;
    // Asking for RGBA makes libpng convert whatever the file holds. It has to come after the
    // header is read, which overwrites format, and before PNG_IMAGE_SIZE, which computes from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return d;
    d.w = static_cast<int>(image.width);
    d.h = static_cast<int>(image.height);
    // Row h/2, column w/2, four bytes a pixel: for 100 x 50 that is (25 * 100 + 50) * 4 = byte
    // 10200.
    const uint8_t* p = &pixels[(size_t(d.h / 2) * d.w + d.w / 2) * 4];
    d.r = p[0];
    d.g = p[1];
    d.b = p[2];
    return d;
}

// Adds one friendship and the request helpers to the served fixture. Each helper opens its own
// client, so no cookie or connection passes from one request to the next and the bearer token
// alone says who is calling.
class GraphTest : public ServedTest {
protected:
    void SetUp() override {
        ServedTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the server's data is touched.
        if (HasFatalFailure() || IsSkipped()) return;
        // One command makes the friendship count both ways: the tests find bob in alice's list and
        // alice in bob's.
        ASSERT_EQ(admin({"friend", "add", "alice", "bob"}).code, 0);
    }

    httplib::Result get(const std::string& token, const std::string& path) {
        httplib::Client client("127.0.0.1", server_.port());
        httplib::Headers headers;
        // An empty token sends no Authorization header at all, which is how the tests ask as an
        // anonymous visitor.
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return client.Get(path.c_str(), headers);
    }
    httplib::Result post(const std::string& token, const std::string& path, const std::string& body = "") {
        httplib::Client client("127.0.0.1", server_.port());
        return client.Post(path.c_str(), {{"Authorization", "Bearer " + token}}, body,
                           "application/x-www-form-urlencoded");
    }
    httplib::Result upload(const std::string& token, const httplib::MultipartFormDataItems& items) {
        httplib::Client client("127.0.0.1", server_.port());
        return client.Post("/graph/me/photos", {{"Authorization", "Bearer " + token}}, items);
    }
    // The code inside the JSON error object, which is separate from the HTTP status: a missing
    // scope is status 403 with code 200. No answer, or a body without such an object, gives -1.
    static int errorCode(const httplib::Result& res) {
        rapidjson::Document doc = parse(res ? res->body : "");
        if (!doc.HasMember("error") || !doc["error"].IsObject() || !doc["error"].HasMember("code")) return -1;
        return doc["error"]["code"].GetInt();
    }
};

TEST_F(GraphTest, ScoresListThePlayerAndFriendsHighestFirstAndKeepTheBest) {
    const std::string scopes = "user_friends publish_actions";
    std::string alice = tokenFor("alice", scopes), bob = tokenFor("bob", scopes),
                carol = tokenFor("carol", scopes);
    ASSERT_FALSE(alice.empty() || bob.empty() || carol.empty());
    auto scores = get(alice, std::string("/graph/") + kAppId + "/scores");
    ASSERT_TRUE(scores);
    // Before anybody has posted, the list is empty rather than an error.
    EXPECT_EQ(scores->body, "{\"data\":[]}");

    // Alice posts twice, the lower score last, so storing the latest instead of the best would
    // show 100. Carol's 9000 is the highest of all and would head alice's list if players who are
    // not friends were let in.
    for (const auto& post_ : {std::make_pair(alice, "1800"), std::make_pair(bob, "2400"),
                              std::make_pair(carol, "9000"), std::make_pair(alice, "100")}) {
        auto res = post(post_.first, "/graph/me/scores", std::string("score=") + post_.second);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "{\"success\":true}");
    }
    scores = get(alice, std::string("/graph/") + kAppId + "/scores");
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->status, 200);
    rapidjson::Document doc = parse(scores->body);
    ASSERT_TRUE(doc.HasMember("data") && doc["data"].IsArray());
    // Alice and bob only: the caller is part of her own list, carol is not.
    ASSERT_EQ(doc["data"].Size(), 2u) << scores->body;
    EXPECT_STREQ(doc["data"][0]["user"]["name"].GetString(), "bob");
    EXPECT_EQ(doc["data"][0]["user"]["id"].GetString(), userId("bob"));
    EXPECT_EQ(doc["data"][0]["score"].GetInt(), 2400);
    EXPECT_STREQ(doc["data"][0]["application"]["id"].GetString(), kAppId);
    EXPECT_STREQ(doc["data"][1]["user"]["name"].GetString(), "alice");
    EXPECT_EQ(doc["data"][1]["score"].GetInt(), 1800);

    // Carol has no friends here: only herself.
    auto alone = get(carol, std::string("/graph/") + kAppId + "/scores");
    ASSERT_TRUE(alone);
    EXPECT_EQ(parse(alone->body)["data"].Size(), 1u);
    // Another application's scores are not this token's to read.
    ASSERT_EQ(admin({"app", "add", "otherapp", "--leaderboard", "otherboard"}).code, 0);
    // An application that exists but did not issue the token gives 403; an unknown one gives 404.
    // That is why otherapp has to be registered first.
    EXPECT_EQ(get(alice, "/graph/otherapp/scores")->status, 403);
    EXPECT_EQ(get(alice, "/graph/nosuchapp/scores")->status, 404);
}

TEST_F(GraphTest, ScoresOutsideTheRangeOrWithoutTheScopeAreRefusedAndStoreNothing) {
    std::string token = tokenFor("alice", "user_friends publish_actions");
    std::string readOnly = tokenFor("bob", "user_friends");
    ASSERT_FALSE(token.empty() || readOnly.empty());
    // 0 and 4000000 are the ends of the accepted range. The rest must be plain decimal digits
    // given once: no sign, exponent, fraction, leading zero or space (%20 decodes to one). The
    // twenty nines do not fit in 64 bits, so a parser that wraps around would be caught.
    const std::vector<std::pair<std::string, int>> cases = {
        {"score=0", 200},
        {"score=4000000", 200},
        {"score=4000001", 400},
        {"score=-1", 400},
        {"score=1e3", 400},
        {"score=12.5", 400},
        {"score=+5", 400},
        {"score=%2012", 400},
        {"score=012", 400},
        {"score=", 400},
        {"", 400},
        {"score=abc", 400},
        {"score=1&score=2", 400},
        {"score=99999999999999999999", 400},
        {"score=%zz", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto res = post(token, "/graph/me/scores", c.first);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.second) << res->body;
        if (c.second == 400) {
            EXPECT_EQ(errorCode(res), 100);
        }
    }
    auto denied = post(readOnly, "/graph/me/scores", "score=50");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 403);
    // 200 here is the code in the error body, not an HTTP status; bad parameters carry 100
    // instead.
    EXPECT_EQ(errorCode(denied), 200);
    EXPECT_NE(denied->body.find("publish_actions"), std::string::npos);

    // Read with bob's token, whose list covers himself and alice. A player without a stored score
    // has no row, so a second row would mean that his 50 was kept.
    rapidjson::Document doc = parse(get(readOnly, std::string("/graph/") + kAppId + "/scores")->body);
    ASSERT_EQ(doc["data"].Size(), 1u);  // alice's 4000000 only; bob's post never landed
    EXPECT_EQ(doc["data"][0]["score"].GetInt(), 4000000);
}

TEST_F(GraphTest, PicturesComeAtTheAskedSizeGeneratedOrUploaded) {
    std::string alice = userId("alice"), bob = userId("bob");
    auto generated = get("", "/graph/" + alice + "/picture?width=16&height=512");
    ASSERT_TRUE(generated);
    ASSERT_EQ(generated->status, 200);
    EXPECT_EQ(generated->get_header_value("Content-Type"), "image/png");
    Decoded a = decodePng(generated->body);
    EXPECT_EQ(a.w, 16);
    EXPECT_EQ(a.h, 512);
    Decoded b = decodePng(get("", "/graph/" + bob + "/picture?width=64&height=64")->body);
    EXPECT_EQ(b.w, 64);
    EXPECT_TRUE(a.r != b.r || a.g != b.g || a.b != b.b) << "two players got the same colour";
    EXPECT_EQ(decodePng(get("", "/graph/" + alice + "/picture")->body).w, 200);

    for (const char* query :
         {"width=15", "height=513", "width=abc", "width=-20", "width=", "width=64&width=65"}) {
        SCOPED_TRACE(query);
        auto res = get("", "/graph/" + alice + "/picture?" + std::string(query));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    EXPECT_EQ(get("", "/graph/999999/picture")->status, 404);
    EXPECT_EQ(get("", "/graph/alice/picture")->status, 404);

    // An uploaded picture replaces the generated one, cropped to the centre.
    Browser browser(server_.port());
    auto signin = browser.get("/signin");
    auto form = formFields(signin->body, "/signin");
    form.emplace("name", "alice");
    form.emplace("password", kPassword);
    ASSERT_EQ(browser.post("/signin", form)->status, 303);
    auto account = browser.get("/account");
    ASSERT_TRUE(account);
    std::string csrf = formFields(account->body, "/account/picture").find("csrf")->second;
    auto uploaded = browser.postMultipart(
        "/account/picture", {{"csrf", csrf, "", ""},
                             {"picture", solidPicture(300, 200, 200, 30, 40, true), "me.jpg", "image/jpeg"}});
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->get_header_value("Location"), "/account?msg=picture");
    Decoded mine = decodePng(get("", "/graph/" + alice + "/picture?width=100&height=50")->body);
    EXPECT_EQ(mine.w, 100);
    EXPECT_EQ(mine.h, 50);
    EXPECT_NEAR(mine.r, 200, 12);
    EXPECT_NEAR(mine.g, 30, 12);
    EXPECT_NEAR(mine.b, 40, 12);
}

TEST_F(GraphTest, PhotosAreDecodedBeforeTheyAreKept) {
    std::string token = tokenFor("alice", "publish_actions");
    std::string noScope = tokenFor("bob", "public_profile");
    ASSERT_FALSE(token.empty() || noScope.empty());
    std::string png = solidPicture(40, 30, 10, 200, 10, false);
    std::string jpeg = solidPicture(40, 30, 10, 200, 10, true);
    auto res = upload(token, {{"source", png, "shot.png", "image/png"}, {"caption", "My 2048!", "", ""}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    rapidjson::Document doc = parse(res->body);
    ASSERT_TRUE(doc.HasMember("id") && doc["id"].IsString());
    EXPECT_EQ(upload(token, {{"source", jpeg, "shot.jpg", "image/jpeg"}})->status, 200);

    std::string huge = png;  // the header claims 100000 x 100000 pixels
    const unsigned char big[8] = {0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0};
    huge.replace(16, 8, reinterpret_cast<const char*>(big), 8);
    const std::vector<std::pair<const char*, httplib::MultipartFormDataItems>> refused = {
        {"text", {{"source", "hello, not a picture", "a.png", "image/png"}}},
        {"truncated png", {{"source", png.substr(0, png.size() / 2), "a.png", "image/png"}}},
        {"truncated jpeg", {{"source", jpeg.substr(0, 200), "a.jpg", "image/jpeg"}}},
        {"png without its IEND chunk", {{"source", png.substr(0, png.size() - 12), "a.png", "image/png"}}},
        {"jpeg without its end marker", {{"source", jpeg.substr(0, jpeg.size() - 2), "a.jpg", "image/jpeg"}}},
        // the header and tables whole, the picture data cut: it would decode half grey
        {"jpeg cut inside its picture data",
         {{"source", jpeg.substr(0, jpeg.size() - 8), "a.jpg", "image/jpeg"}}},
        {"too many pixels", {{"source", huge, "a.png", "image/png"}}},
        {"no source", {{"caption", "hi", "", ""}}},
        {"two sources", {{"source", png, "a.png", "image/png"}, {"source", png, "b.png", "image/png"}}},
        {"long caption",
         {{"source", png, "a.png", "image/png"}, {"caption", std::string(2001, 'c'), "", ""}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        auto r = upload(token, c.second);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
    }
    auto tooBig = upload(token, {{"source", std::string(9 * 1024 * 1024, 'x'), "a.png", "image/png"}});
    if (tooBig) {
        EXPECT_EQ(tooBig->status, 413);
    }
    auto denied = upload(noScope, {{"source", png, "a.png", "image/png"}});
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 403);
    EXPECT_EQ(errorCode(denied), 200);
}

class GamesTest : public GraphTest {
protected:
    // Four players are enough for a tie and a rank after it. Alice and bob have to stay in the
    // list, because the inherited SetUp makes them friends.
    std::vector<std::string> players() const override { return {"alice", "bob", "carol", "dave"}; }
    std::string board(const std::string& suffix) {
        return std::string("/games/v1/leaderboards/") + kBoard + suffix;
    }
};

TEST_F(GamesTest, SubmissionsSayWhichSpansTheyRaised) {
    std::string token = tokenFor("alice", "games");
    ASSERT_FALSE(token.empty());
    auto first = post(token, board("/scores?score=2400"));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    rapidjson::Document doc = parse(first->body);
    // A first score beats all three time spans, since there is nothing to compare it with.
    ASSERT_EQ(doc["beatenScoreTimeSpans"].Size(), 3u);
    EXPECT_EQ(doc["unbeatenScores"].Size(), 0u);

    // 1000 is below the standing 2400, so no span is raised and each is listed as unbeaten with
    // the score that still holds.
    doc = parse(post(token, board("/scores?score=1000"))->body);
    EXPECT_EQ(doc["beatenScoreTimeSpans"].Size(), 0u);
    ASSERT_EQ(doc["unbeatenScores"].Size(), 3u);
    EXPECT_STREQ(doc["unbeatenScores"][0]["timeSpan"].GetString(), "ALL_TIME");
    EXPECT_EQ(doc["unbeatenScores"][0]["score"].GetInt(), 2400);

    const std::vector<std::string> bad = {"",           "?score=",         "?score=-5", "?score=4000001",
                                          "?score=1.5", "?score=1&score=2"};
    for (const std::string& q : bad) {
        SCOPED_TRACE(q);
        EXPECT_EQ(post(token, board("/scores" + q))->status, 400);
    }
    std::string socialOnly = tokenFor("bob", "publish_actions");
    // Posting scores through the graph API and through the leaderboards are separate scopes;
    // publish_actions does not open this one.
    EXPECT_EQ(post(socialOnly, board("/scores?score=5"))->status, 403);
    EXPECT_EQ(post(token, "/games/v1/leaderboards/nosuchboard/scores?score=5")->status, 404);
    ASSERT_EQ(admin({"app", "add", "otherapp", "--leaderboard", "otherboard"}).code, 0);
    EXPECT_EQ(post(token, "/games/v1/leaderboards/otherboard/scores?score=5")->status, 403);
    EXPECT_EQ(get(token, board("/scores/public?timeSpan=ALL_TIME"))->status, 200);
    // Public means visible to other players, not to anonymous visitors: the same request without a
    // token gives 401.
    EXPECT_EQ(get("", board("/scores/public?timeSpan=ALL_TIME"))->status, 401);
}

TEST_F(GamesTest, PublicPagesRankTiesEquallyAndPageThroughTheBoard) {
    // The order matters: alice reaches 500 before carol, and the pages list the earlier of two
    // equal scores first. Expected ranks are bob 1, alice 2, carol 2, dave 4.
    const std::vector<std::pair<std::string, int>> submissions = {
        {"alice", 500}, {"bob", 900}, {"carol", 500}, {"dave", 100}};
    std::map<std::string, std::string> tokens;
    for (const auto& s : submissions) {
        tokens[s.first] = tokenFor(s.first, "games");
        ASSERT_FALSE(tokens[s.first].empty());
        ASSERT_EQ(post(tokens[s.first], board("/scores?score=" + std::to_string(s.second)))->status, 200);
    }
    std::string t = tokens["dave"];
    // Four entries at two a page make exactly two pages.
    auto page1 = get(t, board("/scores/public?timeSpan=WEEKLY&maxResults=2"));
    ASSERT_TRUE(page1);
    ASSERT_EQ(page1->status, 200) << page1->body;
    rapidjson::Document doc = parse(page1->body);
    ASSERT_EQ(doc["items"].Size(), 2u);
    EXPECT_STREQ(doc["items"][0]["player"]["name"].GetString(), "bob");
    EXPECT_EQ(doc["items"][0]["rank"].GetInt(), 1);
    EXPECT_STREQ(doc["items"][1]["player"]["name"].GetString(), "alice");  // reached 500 first
    EXPECT_EQ(doc["items"][1]["rank"].GetInt(), 2);
    ASSERT_TRUE(doc.HasMember("nextPageToken"));
    std::string next = doc["nextPageToken"].GetString();

    doc = parse(get(t, board("/scores/public?timeSpan=WEEKLY&maxResults=2&pageToken=" + next))->body);
    ASSERT_EQ(doc["items"].Size(), 2u);
    EXPECT_STREQ(doc["items"][0]["player"]["name"].GetString(), "carol");
    // Carol opens the second page but keeps rank 2, so ranks count over the whole board and ties
    // hold across a page break.
    EXPECT_EQ(doc["items"][0]["rank"].GetInt(), 2);
    EXPECT_EQ(doc["items"][0]["player"]["id"].GetString(), userId("carol"));
    // Three players scored higher, so dave is 4 and rank 3 is skipped after the tie.
    EXPECT_EQ(doc["items"][1]["rank"].GetInt(), 4);
    EXPECT_EQ(doc["items"][1]["score"].GetInt(), 100);
    // The last page is full, yet it must not offer a token that would lead to an empty page.
    EXPECT_FALSE(doc.HasMember("nextPageToken"));

    doc = parse(get(tokens["carol"], board("/scores/player?timeSpan=DAILY"))->body);
    EXPECT_EQ(doc["entry"]["rank"].GetInt(), 2);
    EXPECT_EQ(doc["entry"]["score"].GetInt(), 500);
    ASSERT_EQ(admin({"user", "add", "erin"}, std::string(kPassword) + "\n").code, 0);
    doc = parse(get(tokenFor("erin", "games"), board("/scores/player?timeSpan=ALL_TIME"))->body);
    // A player who never submitted gets a null entry in a normal answer, not an error or a made-up
    // rank.
    EXPECT_TRUE(doc["entry"].IsNull());

    // timeSpan has no default and is matched with its case, so daily is refused. maxResults must
    // be a number, and 0 and 101 both fall outside its range.
    const std::vector<std::string> bad = {"/scores/public",
                                          "/scores/public?timeSpan=MONTHLY",
                                          "/scores/public?timeSpan=ALL_TIME&maxResults=0",
                                          "/scores/public?timeSpan=ALL_TIME&maxResults=101",
                                          "/scores/public?timeSpan=ALL_TIME&maxResults=ten",
                                          "/scores/public?timeSpan=ALL_TIME&pageToken=-1",
                                          "/scores/public?timeSpan=ALL_TIME&pageToken=abc",
                                          "/scores/player",
                                          "/scores/player?timeSpan=daily"};
    for (const std::string& q : bad) {
        SCOPED_TRACE(q);
        EXPECT_EQ(get(t, board(q))->status, 400);
    }
}

}  // namespace
}  // namespace servertest
