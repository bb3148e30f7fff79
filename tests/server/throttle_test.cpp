/*
 * Checks how failed sign-ins delay later ones: by e-mail after five failures, by source address
 * after twenty, with old failures expiring. The tests move clockSeconds forward instead of
 * sleeping, so the waits cost no real time. The API login and the list page feed the same count,
 * and a refusal by the throttle is told apart from a wrong password by 429 against 401.
 */
#include <gtest/gtest.h>

#include "platform/base/debug_log.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using ThrottleTest = ServerTest;

constexpr const char* kForm = "application/x-www-form-urlencoded";

TEST_F(ThrottleTest, GuessesAtOneEmailWaitLongerAfterEveryFailure) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login(kEmail, "guess " + std::to_string(i)).status, 401) << i;
    // From now on even the right password waits, twice as long after every further failure.
    for (const char* wait : {"1", "2", "4", "8"}) {
        // The right password is tried during the wait and must still get 429. This refused try
        // adds nothing to the count, or the next wait would grow by more than a factor of two.
        Reply early = login();
        EXPECT_EQ(early.status, 429);
        EXPECT_EQ(parsed(early)["code"], 429);
        EXPECT_EQ(early.header("Retry-After"), wait);
        EXPECT_EQ(early.header("Cache-Control"), "no-store");
        EXPECT_FALSE(parsed(early).contains("api_token"));
        // The extra 0.1 s steps past the end of the wait, so that the next guess is judged on its
        // password and, being wrong, doubles the wait.
        clockSeconds = clockSeconds + std::stod(wait) + 0.1;
        EXPECT_EQ(login(kEmail, "one more guess").status, 401) << wait;
    }
    // The guess after the 8 s wait was the ninth failure, which makes the wait 16 s.
    clockSeconds = clockSeconds + 16.1;
    EXPECT_EQ(login().status, 200);
    // A good password clears the count.
    EXPECT_EQ(login(kEmail, "guess after success").status, 401);
    // Nine failures and one more would mean a wait if the success had not cleared them.
    EXPECT_EQ(login().status, 200);
}

// Status, body and wait must match, or the reply would tell a guesser which e-mails have accounts.
TEST_F(ThrottleTest, UnknownAndKnownEmailsAreThrottledAlike) {
    for (int i = 0; i < 5; ++i) {
        login(kEmail, "wrong");
        login("nobody@center.cn", "wrong");
    }
    Reply known = login(kEmail, "wrong");
    Reply unknown = login("nobody@center.cn", "wrong");
    EXPECT_EQ(known.status, 429);
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_EQ(known.header("Retry-After"), unknown.header("Retry-After"));
    // Another e-mail from the same address is not held up by these ten failures.
    EXPECT_EQ(login("else@center.cn", "wrong").status, 401);
}

// Every e-mail fails once, far below the limit of five, so only the count for the address can
// cause the refusal.
TEST_F(ThrottleTest, OneAddressGuessingAtManyEmailsIsThrottled) {
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(login("user" + std::to_string(i) + "@center.cn", "wrong").status, 401) << i;
    EXPECT_EQ(login().status, 429) << "the address is held up, whatever the e-mail";
    clockSeconds = clockSeconds + 1.1;
    EXPECT_EQ(login().status, 200);
}

// 601 s is just past the ten minutes. If the first four failures still counted, the next would be
// the fifth and the try at i = 1 would get 429.
TEST_F(ThrottleTest, FailuresOlderThanTenMinutesNoLongerCount) {
    for (int i = 0; i < 4; ++i) login(kEmail, "wrong");
    clockSeconds = clockSeconds + 601;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login(kEmail, "wrong").status, 401) << i;
    EXPECT_EQ(login().status, 200);
}

// Three failures on the page and two through the API make five, so both ways in are then held up.
TEST_F(ThrottleTest, TheListPageSignInSharesTheThrottle) {
    const std::string wrongForm = "mode=login&member_email=operator%40center.cn&member_pass=nope";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post(base + "list", wrongForm, kForm).status, 401);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(login(kEmail, "wrong").status, 401);
    Reply page = post(base + "list", loginForm(kEmail, kPassword), kForm);
    EXPECT_EQ(page.status, 429);
    EXPECT_EQ(parsed(page)["code"], 429);
    EXPECT_NE(page.header("Content-Type").find("application/json"), std::string::npos);
    EXPECT_EQ(page.header("Retry-After"), "1");
    EXPECT_EQ(login().status, 429);
}

TEST_F(ThrottleTest, FailedSignInsAndRefusalsAreLoggedWithoutSecrets) {
    kzc::CaptureLog log;
    const std::string secretGuess = "hunter2-secret";
    for (int i = 0; i < 3; ++i) login(kEmail, secretGuess);
    for (int i = 0; i < 2; ++i)
        post(base + "list", "mode=login&member_email=operator%40center.cn&member_pass=" + secretGuess, kForm);
    login(kEmail, secretGuess);
    login("nobody@center.cn", secretGuess);
    // The first three API logins and two page sign-ins are five wrong passwords. The fourth API
    // login for that e-mail is throttled, and the unknown e-mail is refused, which gives 3 + 1 API
    // refusals.
    EXPECT_EQ(log.countContaining("API login refused for e-mail #"), 4);
    EXPECT_EQ(log.countContaining("list page refused for e-mail #"), 2);
    EXPECT_EQ(log.countContaining(": wrong password"), 5);
    EXPECT_EQ(log.countContaining(": no such account"), 1);
    EXPECT_EQ(log.countContaining("API login throttled for e-mail #"), 1);
    for (const auto& line : log.texts()) {
        EXPECT_EQ(line.find(secretGuess), std::string::npos) << line;
        EXPECT_EQ(line.find("operator@center.cn"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kzc::server_test
