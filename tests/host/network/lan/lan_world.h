#pragma once

// A small LAN gathered for real on 127.0.0.1, in every state a datagram can
// meet: a room with a guest, a blob game of three machines that have traded
// blobs, a lock-step game of two, and a searcher. The bad-datagram table
// and the fuzz harness both start from it.

#include "lan_fixture.h"

namespace lan_test {

struct lan_world {
    lan_world();
    lan_net net;
    lan_context* room_host;
    lan_context* room_guest;
    lan_context* blob_host;
    lan_context* blob_guest;
    lan_context* blob_guest2;
    lan_context* step_host;
    lan_context* step_guest;
    lan_context* searcher;
};

}  // namespace lan_test
