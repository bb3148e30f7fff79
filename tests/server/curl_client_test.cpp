// The protocol as a client we did not write speaks it: the curl command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/crypto/aes_crypto.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using CurlClientTest = ServerTest;

// Gives back what the command wrote to standard output. Its exit status is dropped, and a pipe
// that cannot be opened gives an empty string, so callers judge by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST_F(CurlClientTest, LogsInUploadsAndGetsAResult) {
    if (!std::filesystem::exists("/usr/bin/curl")) GTEST_SKIP() << "no /usr/bin/curl";
    // The file name holds characters outside ASCII, so the upload also covers such a name in the
    // multipart header.
    const auto recordPath = dataDir / "20250101_李明.kzi";
    std::ofstream(recordPath, std::ios::binary) << recordFile();

    // As the app sends it: a URL-encoded form, then a multipart upload with the token header.
    json::Json login =
        json::parse(run("/usr/bin/curl -s --data-urlencode mode=login --data-urlencode "
                        "member_email=operator@center.cn --data-urlencode 'member_pass=" +
                        std::string(kPassword) + "' --data-urlencode version=1.0.3 " + base + "member"))
            .value_or(json::Json());
    // A reply that is not JSON has become an empty value by now, so it fails here and is printed.
    ASSERT_EQ(login["code"], 200) << login.dump();
    const std::string tokenText = login["api_token"];
    std::string reply = run("/usr/bin/curl -s -w '\\n%{http_code}' -H 'api_token: " + tokenText +
                            "' -F mode=analysis -F 'info_name=一中|3|2|7|李明' -F info_birth=20120304 "
                            "-F info_health=14,3 -F info_health_other=N/A -F lang=cn "
                            "-F 'kzi_file=@" +
                            recordPath.string() +
                            ";type=application/octet-stream' "
                            "-F version=1.0.3 " +
                            base + "request");
    // The -w option puts a newline and the status after the body, so the last newline divides the
    // two: a body "{}" arrives as "{}", a newline and "200".
    const std::string status = reply.substr(reply.rfind('\n') + 1);
    ASSERT_EQ(status, "200") << reply;
    json::Json result = json::parse(reply.substr(0, reply.rfind('\n'))).value_or(json::Json());
    EXPECT_EQ(result["cont_count"], 1);
    EXPECT_EQ(result["less_count"], 4);
    // An upload uses its token up, so the reply must carry a different one.
    EXPECT_NE(result["api_token"], tokenText);
    // kzf_file is text enciphered under the key this process holds, and what comes out must itself
    // be JSON.
    auto kzf = crypto::AESCrypto::AESDecrypt128(result["kzf_file"].get<std::string>());
    ASSERT_TRUE(kzf.ok());
    EXPECT_TRUE(json::parse(kzf.value()).has_value());

    std::string page =
        run("/usr/bin/curl -s -w '\\n%{http_code}' " + result["viewer_url"].get<std::string>());
    // The viewer page is fetched without a token or a cookie: its address alone is enough. It must
    // show the name sent in info_name.
    EXPECT_EQ(page.substr(page.rfind('\n') + 1), "200");
    EXPECT_NE(page.find("李明"), std::string::npos);
}

}  // namespace
}  // namespace kzc::server_test
