// Names, address classes, the datagram builder's 1400-byte limit and the
// socket layer.

#include "lan_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace lan_test;

TEST(lan_names, cleaned_names)
{
    struct row {
        const char* in;
        const char* out;
    } rows[] = {
        {"ab_c.d-xyz12", "AB C.D-XYZ"},  // ten at most, raised, underscore to a space
        {"Player 1", "PLAYER 1"},
        {"", ""},
        {"a\tb\xc3\xa9", "A B  "},  // tab and the two bytes of a UTF-8 letter
        {"0123456789AB", "0123456789"},
    };
    for (const row& r : rows) {
        char out[lan_name_size];
        // Filled with a non-zero letter so that a missing terminator cannot go unnoticed because
        // the buffer happened to hold zeros.
        std::memset(out, 'x', sizeof out);
        lan_clean_name(r.in, std::strlen(r.in), out);
        EXPECT_STREQ(out, r.out) << r.in;
    }
    char out[lan_name_size];
    // The length is given by hand: strlen would return 3, and the cleaner would not be offered the
    // bytes behind the NUL.
    lan_clean_name("abc\0def", 7, out);  // stops at a NUL
    EXPECT_STREQ(out, "ABC");
}

TEST(lan_names, address_classes_and_subnets)
{
    struct row {
        uint32_t ip;
        bool priv, lan;
    } rows[] = {
        {0x0A000001, true, true},     // 10.0.0.1
        {0xAC100001, true, true},     // 172.16.0.1
        {0xAC1FFFFF, true, true},     // 172.31.255.255
        {0xAC200001, false, false},   // 172.32.0.1
        {0xC0A80101, true, true},     // 192.168.1.1
        {0xC0A90101, false, false},   // 192.169.1.1
        {0x7F000001, false, true},    // 127.0.0.1
        {0x08080808, false, false},   // 8.8.8.8
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_private_ipv4(r.ip), r.priv) << std::hex << r.ip;
        EXPECT_EQ(is_lan_ipv4(r.ip), r.lan) << std::hex << r.ip;
    }
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(lan_subnet_range(0xC0A80137, 0xFFFF0000, &first, &last));  // a /16 is narrowed to /24
    EXPECT_EQ(first, 0xC0A80101u);
    EXPECT_EQ(last, 0xC0A801FEu);
    ASSERT_TRUE(lan_subnet_range(0x0A000105, 0xFFFFFFFC, &first, &last));  // a /30 stays
    EXPECT_EQ(first, 0x0A000105u);
    EXPECT_EQ(last, 0x0A000106u);
    EXPECT_FALSE(lan_subnet_range(0x0A000105, 0xFFFFFFFF, &first, &last));  // /32: no host range
    // The /24 mask is acceptable in itself; it is the public address that is refused.
    EXPECT_FALSE(lan_subnet_range(0x08080808, 0xFFFFFF00, &first, &last));
}

TEST(lan_wire, builder_counts_past_1400_and_such_a_datagram_is_never_sent)
{
    lan_net net;
    lan_context* c = net.open_blob("A");
    raw_socket sink;
    lan_writer w;
    lan_begin(c, w, lan_kind_blob);
    // Fills the datagram to exactly the limit, the largest size that must still go out.
    w.zeros(lan_max_datagram - lan_header_size);
    ASSERT_EQ(w.count, lan_max_datagram);
    lan_send(c, c->own_socket, sink.address(), w);
    w.u8(1);  // one byte too many: counted, not written
    // The count runs on past the buffer, which lets fits() tell an overfull datagram from one that
    // is exactly full.
    EXPECT_EQ(w.count, lan_max_datagram + 1);
    EXPECT_FALSE(w.fits());
    lan_send(c, c->own_socket, sink.address(), w);
    auto got = sink.receive_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), lan_max_datagram);
}

// The receiving socket is sent 1400, 1401, 0 and 3 bytes in that order, and the reads must yield
// 1400, then 3, then nothing.
TEST(lan_socket, reads_1400_bytes_drops_longer_datagrams_and_goes_on)
{
    lan_socket rx = udp_open(0, false);
    lan_socket tx = udp_open(0, false);
    ASSERT_NE(rx, lan_invalid_socket);
    lan_address to = loopback(udp_local_port(rx));
    std::vector<uint8_t> exact(1400, 0xAB), longer(1401, 0xCD), empty, small{1, 2, 3};
    // udp_send refuses anything over 1400, so the long one goes out by hand.
    ASSERT_TRUE(udp_send(tx, to, exact.data(), exact.size()));
    EXPECT_FALSE(udp_send(tx, to, longer.data(), longer.size()));
    // Calling sendto directly on this socket avoids the size check in udp_send.
    lan_socket raw_fd = udp_open(0, false);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(lan_loopback_ipv4);
    sa.sin_port = htons(udp_local_port(rx));
    ASSERT_EQ(sendto(raw_fd, longer.data(), longer.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 1401);
    // An empty datagram is legal in UDP. Were it reported as a length of 0, it would look like an
    // empty queue, and a loop such as raw_socket::receive_all would stop before the small one.
    ASSERT_EQ(sendto(raw_fd, empty.data(), 0, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_TRUE(udp_send(tx, to, small.data(), small.size()));

    uint8_t buffer[lan_max_datagram];
    lan_address source = 0;
    ASSERT_EQ(udp_receive(rx, buffer, &source), 1400u);
    EXPECT_EQ(lan_address_port(source), udp_local_port(tx));
    EXPECT_EQ(lan_address_ipv4(source), lan_loopback_ipv4);
    EXPECT_EQ(buffer[1399], 0xAB);
    ASSERT_EQ(udp_receive(rx, buffer, &source), 3u);  // the long and the empty one were skipped
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(udp_receive(rx, buffer, &source), 0u);
    EXPECT_EQ(udp_receive(lan_invalid_socket, buffer, &source), 0u);
    // The port is valid, so the zero IPv4 address alone makes the send fail.
    EXPECT_FALSE(udp_send(tx, lan_make_address(0, 5000), small.data(), small.size()));  // absent address
    udp_close(rx);
    udp_close(tx);
    udp_close(raw_fd);
}

TEST(lan_socket, two_sockets_share_a_port_with_reuse_and_broadcasts_reach_both)
{
    uint16_t port = 0;
    lan_socket holder = hold_free_port(&port);
    // Opening with reuse succeeds only because hold_free_port switched the holder to reuse after
    // binding it.
    lan_socket a = udp_open(port, true);
    lan_socket b = udp_open(port, true);
    ASSERT_NE(a, lan_invalid_socket);
    ASSERT_NE(b, lan_invalid_socket);
    EXPECT_EQ(udp_open(port, false), lan_invalid_socket);  // without reuse the port is taken
    lan_socket tx = udp_open(0, false);
    uint8_t hi[2] = {'h', 'i'};
    ASSERT_TRUE(udp_send(tx, lan_make_address(0x7FFFFFFF, port), hi, 2));
    uint8_t buffer[lan_max_datagram];
    EXPECT_EQ(udp_receive(a, buffer, nullptr), 2u);
    EXPECT_EQ(udp_receive(b, buffer, nullptr), 2u);
    udp_close(a);
    udp_close(b);
    udp_close(tx);
    // Closed last, so the port stays reserved until the sockets sharing it are gone.
    udp_close(holder);
}
