// A served instance on a fresh SQLite database with one application, its
// leaderboard and a few players, plus the browser sign-in that buys tokens.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerHarness.h"

namespace servertest {

constexpr const char* kAppId = "123456789012345";
constexpr const char* kBoard = "CgkI2048board";
constexpr const char* kPassword = "correct horse 2048";

class ServedTest : public ::testing::Test {
protected:
    // Players made once per test: their names.
    virtual std::vector<std::string> players() const { return {"alice", "bob", "carol"}; }
    virtual std::vector<std::string> serverOptions() const { return {"--open-signup"}; }
    // The database; a test may point at another before the server starts.
    virtual std::string dbUrl() { return "sqlite:" + dir_.path() + "server.db"; }

    void SetUp() override;
    void TearDown() override;

    // Runs an admin command on this test's database.
    CommandResult admin(const std::vector<std::string>& args, const std::string& input = "");

    // The whole browser flow (sign-in page, consent, loopback redirect) and
    // the code exchange; the access token, or empty with a test failure.
    std::string tokenFor(const std::string& name, const std::string& scope);
    std::string userId(const std::string& name);

    std::string authorizeQuery(const std::string& scope, const std::string& challenge,
                               const std::string& redirect = "http://127.0.0.1:41234/callback",
                               const std::string& state = "st-1");

    TempDir dir_;
    std::string db_;
    ServerProcess server_;
};

}  // namespace servertest
