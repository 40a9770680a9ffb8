#include "shell/connection_reader.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace runtally::shell {

void PrintTo(const RequestFrame& frame, std::ostream* out) {
    *out << "{head " << frame.head << ", body " << frame.body << (frame.delimited ? "}" : ", undelimited}");
}

namespace {

TEST(FrameRequestTest, AHeadIsNotCompleteBeforeItsBlankLine) {
    for (const char* bytes :
         {"", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: a\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(frame_request(bytes), std::nullopt);
    }
}

TEST(FrameRequestTest, TheBodyIsAsLongAsContentLengthSaysWhenItSaysSoPlainly) {
    struct Case {
        std::string head;
        std::string rest; // what follows the head: a body, or the next request
        std::size_t body;
        bool delimited;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", 0, true},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET /next HTTP/1.1\r\n", 0, true},
        {"POST /ipc/x HTTP/1.1\r\nContent-Length: 2\r\n\r\n", "{}", 2, true},
        {"POST /ipc/x HTTP/1.1\r\nContent-Length: 2\r\n\r\n", "", 2, true},
        {"POST /ipc/x HTTP/1.1\r\ncontent-length:\t 17 \r\n\r\n", "{", 17, true},
        // Lengths that cannot be trusted leave the body undelimited.
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", "{}", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", "", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length: 2x\r\n\r\n", "", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "", 0, false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "2\r\n{}\r\n0\r\n\r\n", 0, false},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nTRANSFER-ENCODING: chunked\r\n\r\n", "", 0, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.head);
        EXPECT_EQ(frame_request(tc.head + tc.rest),
                  (RequestFrame{.head = tc.head.size(), .body = tc.body, .delimited = tc.delimited}));
    }
}

} // namespace
} // namespace runtally::shell
