// The request signing of the object store against the worked examples that
// the object store protocol's documentation publishes (example keys, 24 May 2013).
#include "secrets.h"
#include "sigv4_signer.h"

#include <gtest/gtest.h>

using server::SigV4Credentials;
using server::SigV4Request;

namespace {

const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kDate = "20130524T000000Z";
const SigV4Credentials kExample{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                                "us-east-1", "s3"};

std::string hex(const std::string& bytes) {
    return server::toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

TEST(SigV4Signer, TheDerivedSigningKeyMatchesThePublishedOne) {
    SigV4Credentials credentials{"", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "us-east-1",
                                 "iam"};
    EXPECT_EQ(hex(server::sigv4SigningKey(credentials, "20120215")),
              "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4Signer, AnObjectRangeReadIsSignedAsPublished) {
    SigV4Request get{"GET",
                     "/test.txt",
                     {},
                     {{"Host", "examplebucket.s3.amazonaws.com"},
                      {"Range", "bytes=0-9"},
                      {"x-amz-content-sha256", kEmptyHash},
                      {"x-amz-date", kDate}},
                     kEmptyHash};
    EXPECT_EQ(server::sigv4CanonicalRequest(get),
              "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
              "x-amz-content-sha256:" +
                  kEmptyHash + "\nx-amz-date:" + kDate +
                  "\n\nhost;range;x-amz-content-sha256;x-amz-date\n" + kEmptyHash);
    EXPECT_EQ(server::sigv4Authorization(get, kExample, kDate),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
              "aws4_request, SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4Signer, AListingWithAQueryIsSignedAsPublished) {
    SigV4Request list{"GET",
                      "/",
                      {{"prefix", "J"}, {"max-keys", "2"}},
                      {{"Host", "examplebucket.s3.amazonaws.com"},
                       {"x-amz-date", kDate},
                       {"x-amz-content-sha256", kEmptyHash}},
                      kEmptyHash};
    EXPECT_EQ(server::sigv4Signature(list, kExample, kDate),
              "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST(SigV4Signer, EscapingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(server::sigv4Escape("a b/c~d=e&f+g", true), "a%20b/c~d%3De%26f%2Bg");
    EXPECT_EQ(server::sigv4Escape("a/b", false), "a%2Fb");
    EXPECT_EQ(server::sigv4Timestamp(1369353600), kDate);
}
