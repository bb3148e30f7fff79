/*
 * Drives a running upload service over HTTP and checks both its replies and what its database
 * keeps. A test builds a record with recordFile, wraps it as a form with appUpload, logs in for a
 * token, sends both, and then reads the JSON reply and the database counts. Tokens chain the
 * calls: an accepted upload spends the token it came with and its reply carries the next one, so
 * the order of uploads within a test matters. The fixture's tests share its service, base address
 * and data directory; the expiry test starts a service of its own to shorten the token life.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using UploadTest = ServerTest;

TEST_F(UploadTest, AnalysisRepliesAndRotatesTheToken) {
    const std::string record = recordFile();
    const std::string first = token();
    Reply r = upload(first, appUpload(record));
    ASSERT_EQ(r.status, 200) << r.body;
    json::Json j = parsed(r);
    EXPECT_EQ(j["cont_count"], 1);
    EXPECT_EQ(j["less_count"], 4);
    const std::string next = j["api_token"];
    EXPECT_NE(next, first);

    // The result text is JSON enciphered with the record key, like a record.
    auto plain = crypto::AESCrypto::AESDecrypt128(j["kzf_file"].get<std::string>());
    // Asserted rather than expected, because value() is read on the next line and holds a text
    // only when the decryption succeeded.
    ASSERT_TRUE(plain.ok()) << plain.error();
    auto result = json::parse(plain.value());
    ASSERT_TRUE(result.has_value());
    const std::string viewer = j["viewer_url"];
    const std::string id = (*result)["id"];
    // The id inside the enciphered result must be the last part of the viewer address, since the
    // checks below use it to look up the stored record.
    EXPECT_EQ(viewer, base + "viewer/" + id);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ((*result)["subject"]["info_name"], "一中|3|2|7|李明");
    EXPECT_EQ((*result)["phases"][0]["count"], 12);

    // The record is kept as uploaded.
    EXPECT_EQ(service->database().record(id).optional(), record);
    EXPECT_EQ(service->database().analysisCount(), 1);

    // The old token works no more; the new one does, once.
    const std::string other = recordFile({.seed = 8});
    // The record is a new one, so the reply can only turn on the spent token; a record already
    // analysed would bring the repeat rule into play.
    Reply again = upload(first, appUpload(other));
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(parsed(again)["code"], 401);
    // The refused try above stored nothing, so the same record counts as new here and the count
    // goes from 1 to 2.
    Reply second = upload(next, appUpload(other));
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(parsed(second)["cont_count"], 2);
    EXPECT_EQ(upload(next, appUpload(recordFile({.seed = 9}))).status, 401);
    EXPECT_EQ(service->database().analysisCount(), 2);
}

// The operator sends a record again after its reply was lost, from 打开记录 after a new login:
// the stored result comes back whole, with a token for the next upload, and nothing is charged.
TEST_F(UploadTest, SameRecordAgainReturnsItsResultUncharged) {
    const std::string record = recordFile();
    Reply first = upload(token(), appUpload(record));
    ASSERT_EQ(first.status, 200) << first.body;
    // token() is called afresh, so this request differs from the first in its token only and the
    // service has to recognise the record itself.
    Reply again = upload(token(), appUpload(record));
    ASSERT_EQ(again.status, 200) << again.body;
    const json::Json a = parsed(first), b = parsed(again);
    // api_token is left out of the list, because a repeated reply carries a token of its own.
    for (const char* member : {"code", "msg", "viewer_url", "kzf_file", "cont_count", "less_count"})
        EXPECT_EQ(a[member], b[member]) << member;
    EXPECT_EQ(b["cont_count"], 1);
    EXPECT_EQ(service->database().analysisCount(), 1);
    // The charge stands in the account's row, apart from the analyses. A repeat could leave
    // analysisCount at 1 and still raise used to 2, so both are checked.
    EXPECT_EQ(service->database().accountByEmail(kEmail)->used, 1);
    // The token in the repeated reply carries the next upload, once.
    const std::string next = b["api_token"];
    Reply following = upload(next, appUpload(recordFile({.seed = 8})));
    ASSERT_EQ(following.status, 200) << following.body;
    EXPECT_EQ(parsed(following)["cont_count"], 2);
    EXPECT_EQ(upload(next, appUpload(recordFile({.seed = 9}))).status, 401);
    // A record stored by another account is no business of this one's.
    addAccount("other@center.cn", "pw pw pw", 3);
    // The bytes are the same, but the other account gets an analysis of its own: its count starts
    // at 1 and its viewer address differs from the first account's.
    Reply theirs = upload(parsed(login("other@center.cn", "pw pw pw"))["api_token"], appUpload(record));
    ASSERT_EQ(theirs.status, 200) << theirs.body;
    EXPECT_EQ(parsed(theirs)["cont_count"], 1);
    EXPECT_NE(parsed(theirs)["viewer_url"], a["viewer_url"]);
}

// Two copies of one record sent at the same moment with two tokens: one analysis, one charge,
// and both replies name it.
TEST_F(UploadTest, SameRecordTwiceAtOnceIsChargedOnce) {
    const std::string body = appUpload(recordFile()).body();
    // Both tokens are taken before a thread starts, so neither request can fail for want of a
    // token and only the shared record makes the two collide.
    const std::string tokens[2] = {token(), token()};
    Reply replies[2];
    std::thread racers[2];
    // The index is captured by value because the loop moves on while a thread is still starting;
    // by reference, both threads could write to one slot or past the end.
    for (int i = 0; i < 2; ++i)
        racers[i] = std::thread([&, i] {
            replies[i] = post(base + "request", body, Multipart::contentType(), {"api_token: " + tokens[i]});
        });
    // Each thread writes only its own element of replies, and the elements are read after both
    // joins, so the array needs no lock.
    for (auto& t : racers) t.join();
    ASSERT_EQ(replies[0].status, 200) << replies[0].body;
    ASSERT_EQ(replies[1].status, 200) << replies[1].body;
    EXPECT_EQ(parsed(replies[0])["viewer_url"], parsed(replies[1])["viewer_url"]);
    EXPECT_EQ(service->database().analysisCount(), 1);
    EXPECT_EQ(service->database().accountByEmail(kEmail)->used, 1);
}

// After the last use, the record already analysed still brings its result; a new one is refused.
TEST_F(UploadTest, ExhaustedQuotaStillReturnsAnAnalysedRecord) {
    addAccount("one@center.cn", "pw pw pw", 1);
    const std::string record = recordFile();
    ASSERT_EQ(upload(parsed(login("one@center.cn", "pw pw pw"))["api_token"], appUpload(record)).status, 200);
    const std::string fresh = parsed(login("one@center.cn", "pw pw pw"))["api_token"];
    Reply again = upload(fresh, appUpload(record));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(parsed(again)["less_count"], 0);
    // The token is the one just sent with the repeated record, and the refusal expected is 403 for
    // the quota, not 401 for the token.
    EXPECT_EQ(upload(fresh, appUpload(recordFile({.seed = 8}))).status, 403);
}

// An account without uses can still log in and sees less_count 0; the refusal comes only at the
// upload.
TEST_F(UploadTest, ExhaustedQuotaIsRefusedWith403) {
    addAccount("empty@center.cn", "pw pw pw", 0);
    Reply l = login("empty@center.cn", "pw pw pw");
    ASSERT_EQ(l.status, 200);
    EXPECT_EQ(parsed(l)["less_count"], 0);
    Reply r = upload(parsed(l)["api_token"], appUpload(recordFile()));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(parsed(r)["code"], 403);
    expectNothingStored();
}

TEST_F(UploadTest, QuotaRunsOutAfterTheLastUse) {
    addAccount("one@center.cn", "pw pw pw", 1);
    std::string t = parsed(login("one@center.cn", "pw pw pw"))["api_token"];
    Reply r = upload(t, appUpload(recordFile()));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(parsed(r)["less_count"], 0);
    // The reply to the last permitted upload still carries a token, and using it gives 403 rather
    // than 401: the quota stops the upload, not the token.
    EXPECT_EQ(upload(parsed(r)["api_token"], appUpload(recordFile({.seed = 8}))).status, 403);
    EXPECT_EQ(service->database().analysisCount(), 1);
}

TEST_F(UploadTest, RefusedUploadsLeaveNothingStored) {
    const std::string record = recordFile();
    const std::string text = recordText();
    // The text itself is a valid record, so the key is the only reason for this case to be
    // refused.
    auto otherKey = crypto::AESCrypto::encryptWithKey(text, "0123456789abcdef").value();
    std::string damagedLayout = text;
    // Both words have five letters, so the text keeps its length and only the layout word is
    // wrong. If the word were absent, find would give npos and replace would throw, so recordText
    // has to contain it.
    damagedLayout.replace(damagedLayout.find("Alpha"), 5, "Gamma");
    // Gives a new form on each call, with the text parts but no kzi_file, so that a part added for
    // one case cannot show up in another.
    auto withoutKzi = [] {
        Multipart m;
        m.text("mode", "analysis").text("info_name", "a").text("info_birth", "b").text("info_health", "c");
        m.text("info_health_other", "d").text("lang", "cn").text("version", "1.0.3");
        return m;
    };
    struct Case {
        const char* what;
        std::string body;
        std::string contentType;
        int status;
    } cases[] = {
        {"a part without a name", Multipart(appUpload(record)).nameless("x").body(), Multipart::contentType(),
         400},
        {"no file part", withoutKzi().body(), Multipart::contentType(), 400},
        {"the file sent as a text part", withoutKzi().text("kzi_file", record).body(),
         Multipart::contentType(), 400},
        {"a text part missing", Multipart().text("mode", "analysis").file("kzi_file", "r.kzi", record).body(),
         Multipart::contentType(), 400},
        {"a file that is not a record", appUpload("SGVsbG8sIHdvcmxkIQ==").body(), Multipart::contentType(),
         400},
        {"plain text instead of Base64", appUpload(text.substr(0, 2000)).body(), Multipart::contentType(),
         400},
        {"a record enciphered with another key", appUpload(otherKey).body(), Multipart::contentType(), 400},
        {"a record with a layout fault", appUpload(crypto::AESCrypto::AESEncrypt128(damagedLayout)).body(),
         Multipart::contentType(), 400},
        {"a body without its closing boundary", appUpload(record).body().substr(0, 500),
         Multipart::contentType(), 400},
        {"not multipart at all", "mode=analysis", "application/x-www-form-urlencoded", 400},
    };
    // One token serves the whole table. If a refusal spent it, the following cases would give 401
    // instead of their 400.
    const std::string t = token();
    for (const auto& c : cases) {
        Reply r = post(base + "request", c.body, c.contentType, {"api_token: " + t});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(parsed(r)["code"], c.status) << c.what;
        // A missing msg is read as an empty string, so a reply without the member fails here just
        // as one with an empty text does.
        EXPECT_FALSE(parsed(r).value("msg", std::string()).empty()) << c.what;
    }
    // Has to stand before the final upload, which is accepted and does store a record.
    expectNothingStored();
    // A refused request does not use up the token.
    EXPECT_EQ(upload(t, appUpload(record)).status, 200);
}

// The same token sent many times at once (an app that retries, a copied token): one analysis,
// and the records of the refused ones are not kept, though they were written before the refusal.
TEST_F(UploadTest, OneTokenSentManyTimesAtOnceKeepsOneAnalysisAndOneRecord) {
    // The same record each time (the first one's analysis is found), and a different record each
    // time (only the token decides: the others wait for its use and find it spent).
    for (const bool sameRecord : {true, false}) {
        SCOPED_TRACE(sameRecord ? "the same record" : "different records");
        const std::string t = token();
        std::vector<std::string> bodies;
        // The default options give the same record eight times; otherwise the seeds 100 to 107
        // give eight different ones.
        for (int i = 0; i < 8; ++i)
            bodies.push_back(appUpload(sameRecord ? recordFile() : recordFile({.seed = 100u + i})).body());
        std::atomic<int> accepted{0}, refused{0}, other{0};
        std::vector<std::thread> senders;
        // The threads refer to the strings in bodies, so the vector is filled completely before
        // the first thread starts; a later push_back could move them.
        for (const std::string& body : bodies)
            senders.emplace_back([&] {
                const long status =
                    post(base + "request", body, Multipart::contentType(), {"api_token: " + t}).status;
                // Picks the one counter to raise. A status that is neither 200 nor 401 lands in
                // other, which must stay at 0. The counters are atomic because eight threads share
                // them.
                ++(status == 200 ? accepted : status == 401 ? refused : other);
            });
        for (auto& s : senders) s.join();
        EXPECT_EQ(accepted.load(), 1);
        EXPECT_EQ(refused.load(), 7) << "the others find the token used";
        EXPECT_EQ(other.load(), 0);
    }
    // Two rounds with one accepted upload each give 2.
    EXPECT_EQ(service->database().analysisCount(), 2);
    // These are the file names the database knows. A plain file in the records folder that is not
    // among them was left behind by a refused upload.
    const std::set<std::string> kept = service->database().recordFiles().value();
    for (const auto& entry : std::filesystem::directory_iterator(dataDir / "records")) {
        if (entry.is_directory()) continue;
        EXPECT_TRUE(kept.count(entry.path().filename().string()))
            << "a record without its analysis: " << entry.path();
    }
}

// A sample no headband could have recorded is refused with the line it stands on; the largest
// the converter gives is accepted.
TEST_F(UploadTest, SamplesBeyondTheConverterRangeAreRefused) {
    const std::string text = recordText();
    // Line 39 holds the first 250 samples of channel 1.
    std::size_t lineStart = 0;
    // Skipping 39 line ends from the start reaches the line numbered 39 when counting begins at 0,
    // which is also how the refusal message counts.
    for (int line = 0; line < 39; ++line) lineStart = text.find('\n', lineStart) + 1;
    const std::size_t firstEnd = text.find(',', lineStart);
    // Swaps only the text up to the first comma and enciphers the whole again. The offsets were
    // measured in text and fit t because t starts as a copy of it.
    auto withFirstSample = [&](const std::string& value) {
        std::string t = text;
        t.replace(lineStart, firstEnd - lineStart, value);
        return crypto::AESCrypto::AESEncrypt128(t);
    };
    const std::string t = token();
    // The first two values lie just outside the limits of 187500 and -187500, and the third has
    // 161 digits before its point. nan compares false with every bound, so a plain greater-or-less
    // test would let it through.
    for (const std::string& value :
         {std::string("187500.1000000000000"), std::string("-187501.0000000000000"),
          "1" + std::string(160, '0') + ".0000000000000", std::string("nan"), std::string("-inf")}) {
        Reply r = upload(t, appUpload(withFirstSample(value)));
        EXPECT_EQ(r.status, 400) << value.substr(0, 24);
        // The space after the 1 matters: without it, a message about value 10 or value 12 would
        // match too.
        EXPECT_NE(parsed(r).value("msg", std::string()).find("line 39: value 1 "), std::string::npos)
            << r.body;
    }
    expectNothingStored();
    // The lower limit itself is accepted, and with the same token, so the five refusals did not
    // spend it.
    EXPECT_EQ(upload(t, appUpload(withFirstSample("-187500.0000000000000"))).status, 200);
}

TEST_F(UploadTest, BadTokensAreRefusedWith401) {
    const std::string body = appUpload(recordFile()).body();
    // The last case sends a genuine token under another header, so the token counts only in
    // api_token. The first sends no header at all, which is why h is tested for emptiness before
    // h[0] is read.
    for (const Headers& h : {Headers{}, Headers{"api_token: "}, Headers{"api_token: not-a-token"},
                             Headers{"Authorization: Bearer " + token()}}) {
        Reply r = post(base + "request", body, Multipart::contentType(), h);
        EXPECT_EQ(r.status, 401) << (h.empty() ? "" : h[0]);
        EXPECT_EQ(parsed(r)["code"], 401);
    }
    expectNothingStored();
}

TEST(UploadTokenTest, TokensExpireAfterTheirTime) {
    const auto dir = std::filesystem::temp_directory_path() / "kzc-server-token-expiry";
    // Clears what an earlier run left in this fixed folder, so the account is new and the count at
    // the end starts from 0.
    std::filesystem::remove_all(dir);
    server::ServiceOptions options;
    options.dataDir = dir;
    // Port 0 lets the system choose a free port, so the address is known only after the start and
    // is read from publicBase.
    options.port = 0;
    options.tokenTtlSeconds = 1;
    auto service = server::Service::start(options);
    ASSERT_TRUE(service.ok()) << service.error();
    server::Account a{0, kEmail, server::hashPassword(kPassword).value(), "c", "C-01", "t", "m", 3, 0, ""};
    ASSERT_TRUE(service.value()->database().addAccount(a).ok());
    const std::string base = service.value()->publicBase();
    Reply l = post(base + "member", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded");
    std::string t = json::parse(l.body).value()["api_token"];
    // A wait of 2.1 seconds against a life of 1 second leaves over a second to spare, so the
    // result does not hang on exact timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    Reply r =
        post(base + "request", appUpload(recordFile()).body(), Multipart::contentType(), {"api_token: " + t});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(service.value()->database().analysisCount(), 0);
}

}  // namespace
}  // namespace kzc::server_test
