/*
 * Feeds small literal inputs to the server's parsing and formatting functions and compares the
 * results with exact expected values. The multipart, form and cookie tests pair accepted input
 * with input that must be refused, so loosening a parser fails here as surely as breaking it. The
 * colour, digest and HTML tests pin output text byte for byte. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "server/api/secrets.h"
#include "server/http/form_fields.h"
#include "server/http/multipart.h"
#include "server/pages/color_scale.h"
#include "server/pages/html.h"

namespace kzc::server_test {
namespace {

// A row includes its upper edge: with step 0.5, 0.5 is still row 1 and 0.51 is row 2. Rows are
// held to 1 through 20, so -3 gives 1 and 1e9 gives 20, and NAN goes to the last row.
TEST(ColorScaleTest, RowsFollowTheStepEdges) {
    struct Case {
        double value;
        double step;
        int row;
    } cases[] = {
        {-3, 0.5, 1},    {0, 0.5, 1},     {0.5, 0.5, 1},  {0.51, 0.5, 2}, {9.5, 0.5, 19},
        {9.51, 0.5, 20}, {1e9, 0.5, 20},  {NAN, 0.5, 20}, {2.5, 2.5, 1},  {2.6, 2.5, 2},
        {47.5, 2.5, 19}, {47.6, 2.5, 20}, {NAN, 2.5, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::scaleRow(c.value, c.step), c.row) << c.value << " / " << c.step;
    // Both ends of the scale and one row between them are pinned, as lowercase hex.
    EXPECT_EQ(server::cssColor(server::scaleColor(1)), "#1c175f");
    EXPECT_EQ(server::cssColor(server::scaleColor(10)), "#8dee8d");
    EXPECT_EQ(server::cssColor(server::scaleColor(20)), "#fc3b2b");
}

TEST(MultipartTest, ReadsNamedPartsAndFiles) {
    // The file holds a CRLF and a line that looks like another boundary.
    const std::string good =
        "--b1\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nanalysis\r\n"
        "--b1\r\ncontent-disposition: form-data; name=\"kzi_file\"; filename=\"a;b.kzi\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nline1\r\n--b2\r\n\r\n--b1--\r\n";
    // The parts differ on purpose: the second header name is in lowercase, and its quoted file
    // name holds a semicolon that must not end the parameter.
    auto ok = server::parseMultipart(good, "b1");
    // An assertion, because the lines below dereference the result.
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->at("mode").content, "analysis");
    EXPECT_FALSE(ok->at("mode").isFile);
    EXPECT_TRUE(ok->at("kzi_file").isFile);
    EXPECT_EQ(ok->at("kzi_file").fileName, "a;b.kzi");
    // The line break just before a boundary belongs to the boundary, so of the two after "--b2"
    // only the first stays in the content.
    EXPECT_EQ(ok->at("kzi_file").content, "line1\r\n--b2\r\n");
}

TEST(MultipartTest, RefusesMalformedBodies) {
    const char* cases[] = {
        "",                                                                        // empty
        "--b1\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b1--",               // no name
        "--b1\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n--b1--",    // empty name
        "--b1\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--b1--",  // not form-data
        "--b1\r\nContent-Type: text/plain\r\n\r\nx\r\n--b1--",                     // no disposition
        "--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx",             // no closing boundary
        "--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n"
        "--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ny\r\n--b1--",  // a name twice
        "--b1\r\nBroken header\r\n\r\nx\r\n--b1--",                               // header without ":"
        "preamble--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--b1--",
    };
    // Each case breaks one rule in an otherwise plausible body; the last one has text ahead of the
    // first boundary.
    for (const char* c : cases) EXPECT_FALSE(server::parseMultipart(c, "b1").ok()) << c;
}

// A body of many tiny parts is refused once it passes the cap, without reading the rest.
TEST(MultipartTest, CapsTheNumberOfParts) {
    auto body = [](std::size_t parts) {
        std::string b;
        // Every part gets its own name, p0, p1 and so on, because a repeated name is refused for a
        // different reason.
        for (std::size_t i = 0; i < parts; ++i)
            b += "--b1\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nx\r\n";
        return b + "--b1--\r\n";
    };
    // Exactly the cap is still accepted; one more part is not.
    EXPECT_TRUE(server::parseMultipart(body(server::kMaxMultipartParts), "b1").ok());
    auto refused = server::parseMultipart(body(server::kMaxMultipartParts + 1), "b1");
    ASSERT_FALSE(refused.ok());
    // Checking the message shows that the count caused the refusal and not some other defect in
    // the body.
    EXPECT_NE(refused.error().find("more than 64 parts"), std::string::npos) << refused.error();
}

TEST(MultipartTest, BoundaryComesFromTheContentType) {
    // The media type matches in any letter case, other parameters may come first, and a quoted
    // boundary may hold a space.
    EXPECT_EQ(server::multipartBoundary("multipart/form-data; boundary=abc").value(), "abc");
    EXPECT_EQ(server::multipartBoundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\"").value(),
              "a b");
    for (const char* bad : {"multipart/form-data", "multipart/mixed; boundary=a", "text/plain",
                            "multipart/form-data; boundary="})
        EXPECT_FALSE(server::multipartBoundary(bad).ok()) << bad;
}

// Records stored before keep matching: the digest is SHA-256 in lowercase hex, the same as the
// token digest, at every length (around the 64-byte blocks and a record's size).
TEST(RecordDigestTest, IsTheLowercaseHexSha256OfTheFileAsSent) {
    // Fixed digests anchor the algorithm itself; the loop below only shows that two functions
    // agree, which they could also do while both were wrong.
    EXPECT_EQ(server::recordDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(server::recordDigest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string text(3u * 1024u * 1024u + 7u, '\0');
    // The pattern repeats every 61 bytes, out of step with the 64-byte blocks, so neighbouring
    // blocks differ and a skipped or repeated block changes the digest.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + (i * 7919u) % 61u);
    // Padding takes at least 9 bytes, so 55 is the longest input that fits one block (55 + 9 = 64)
    // and 56 needs a second.
    for (std::size_t length : {55u, 56u, 64u, 65u, 1000u, 3u * 1024u * 1024u + 7u}) {
        const std::string_view file = std::string_view(text).substr(0, length);
        EXPECT_EQ(server::recordDigest(file), server::tokenDigest(file)) << length;
    }
}

TEST(FormFieldsTest, DecodesFormsAndCookies) {
    // A plus sign must become a space before "%2B" is decoded, or the decoded plus would be lost
    // too: "x+y%2B" gives "x y+".
    auto f = server::parseUrlEncoded("mode=login&member_email=a%40b.cn&member_pass=x+y%2B&version=");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->at("member_email"), "a@b.cn");
    EXPECT_EQ(f->at("member_pass"), "x y+");
    EXPECT_EQ(f->at("version"), "");
    // In order: no equals sign, a cut-off escape, a digit that is not hex, an empty name, and a
    // name given twice.
    for (const char* bad : {"a", "a=%4", "a=%g1", "=x", "a=1&a=2"})
        EXPECT_FALSE(server::parseUrlEncoded(bad).has_value()) << bad;
    EXPECT_EQ(server::cookieValue("theme=dark; kzc_session=abc-_1;x=2", "kzc_session"), "abc-_1");
    // The whole cookie name must match, not just its ending.
    EXPECT_EQ(server::cookieValue("xkzc_session=1", "kzc_session"), "");
}

TEST(HtmlTest, EscapesAndFormatsIndependentlyOfLocale) {
    EXPECT_EQ(server::escapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(server::fixed(1234.5678, 2), "1234.57");
    // A value that is not a number prints as zero with the requested decimals.
    EXPECT_EQ(server::fixed(NAN, 1), "0.0");
}

}  // namespace
}  // namespace kzc::server_test
