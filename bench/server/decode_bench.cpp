// Figures for picture uploads, printed, never judged: many loopback clients
// at once post the same small file that unpacks to a 4096 x 4096 16-bit
// picture, to the photo route and to the account picture; printed are the
// answers they got, how long the wave took and the server's peak resident
// memory (its VmHWM) before and after each wave. An answer below zero is a
// request that got none: minus the HTTP client's error number.
//
//   kavrel2048_decode_bench [--clients N] [--waves W]
#include <png.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/Crypto.h"
#include "server/Database.h"
#include "server/Store.h"

namespace {

using namespace server;
using Clock = std::chrono::steady_clock;

const char* const kApp = "123456789012345";

void appendTo(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
void noFlush(png_structp) {}

// A flat 16-bit RGBA picture: some 130 KB of file for 128 MiB of samples.
std::string bigPng(int side) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, appendTo, noFlush);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 16, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(side) * 8, 0x7f);
    for (int y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

long peakKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

struct Player {
    std::string token;    // bearer, publish_actions
    std::string session;  // browser session cookie
};

void wave(const char* route, const servertest::ServerProcess& server, const std::vector<Player>& players,
          const std::string& file) {
    long before = peakKib(server.pid());
    std::map<int, int> answers;
    std::mutex answersMutex;
    std::vector<std::thread> clients;
    auto start = Clock::now();
    for (const Player& p : players) {
        clients.emplace_back([&, p] {
            int status = -1;
            if (std::strcmp(route, "/graph/me/photos") == 0) {
                httplib::Client client("127.0.0.1", server.port());
                client.set_read_timeout(60, 0);
                auto res = client.Post(route, {{"Authorization", "Bearer " + p.token}},
                                       {{"source", file, "big.png", "image/png"}});
                status = res ? res->status : -static_cast<int>(res.error());
            } else {
                servertest::Browser browser(server.port());
                browser.setCookie("k2048_session", p.session);
                auto page = browser.get("/account");
                auto fields = servertest::formFields(page ? page->body : std::string(), route);
                httplib::MultipartFormDataItems items = {{"picture", file, "big.png", "image/png"}};
                for (const auto& f : fields) {
                    if (f.first != "picture") items.push_back({f.first, f.second, "", ""});
                }
                if (!page) {
                    status = -static_cast<int>(page.error());
                    std::lock_guard<std::mutex> lock(answersMutex);
                    ++answers[status];
                    return;
                }
                auto res = browser.postMultipart(route, items);
                // The page answers with a redirect naming the outcome.
                if (res)
                    status = res->status == 303 && res->get_header_value("Location").find("msg=picture") !=
                                                       std::string::npos
                                 ? 200
                                 : res->status;
            }
            std::lock_guard<std::mutex> lock(answersMutex);
            ++answers[status];
        });
    }
    for (std::thread& t : clients) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-18s %3zu clients  %6.2f s  peak RSS %6.1f -> %6.1f MiB  answers:", route, players.size(),
                seconds, before / 1024.0, peakKib(server.pid()) / 1024.0);
    for (const auto& a : answers) std::printf(" %d x%d", a.first, a.second);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 32;
    int waves = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clients") == 0) clients = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--waves") == 0) waves = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!initCrypto()) return 1;
    servertest::TempDir dir;
    std::string url = "sqlite:" + dir.path() + "bench.db";
    std::vector<Player> players;
    {
        std::unique_ptr<Database> db = Database::open(url);
        Store store(*db);
        store.migrate();
        store.addApp(App{kApp, "CgkI2048board", "/callback", "", ""}, 0);
        for (int i = 0; i < clients; ++i) {
            std::optional<int64_t> id = store.addUser("uploader" + std::to_string(i), "not-a-hash", "", 0);
            Player p{randomToken(32), randomToken(32)};
            CodeGrant grant{kApp, id.value_or(0), "", "publish_actions", ""};
            store.storeToken(sha256Hex(p.token), grant, "bench-code-" + std::to_string(i), 0,
                             INT64_C(4000000000));
            store.createSession(sha256Hex(p.session), id.value_or(0), INT64_C(4000000000));
            players.push_back(p);
        }
    }
    std::string file = bigPng(4096);
    std::printf("upload: %zu bytes, 4096 x 4096 RGBA at 16 bits (%d MiB of samples)\n", file.size(),
                4096 * 4096 * 8 / (1 << 20));
    servertest::ServerProcess server;
    std::string problem;
    if (!server.start(url, {}, problem)) {
        std::fprintf(stderr, "cannot start the server: %s\n", problem.c_str());
        return 1;
    }
    for (int w = 0; w < waves; ++w) {
        wave("/graph/me/photos", server, players, file);
        wave("/account/picture", server, players, file);
    }
    server.stop(SIGTERM);
    return 0;
}
