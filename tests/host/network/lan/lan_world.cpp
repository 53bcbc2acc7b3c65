/*
 * Brings eight LAN contexts on one shared net into fixed states inside a single constructor: three
 * gathered rooms, of which the blob and lock-step ones are started, and a searcher that is
 * gathered into none. Four rounds of traffic follow.
 */
#include "lan_world.h"

namespace lan_test {

lan_world::lan_world()
{
    room_host = net.open_blob("RH");
    room_guest = net.open_blob("RG");
    blob_host = net.open_blob("BH");
    blob_guest = net.open_blob("BG", 2);
    blob_guest2 = net.open_blob("BG2");
    step_host = net.open_lockstep("SH", 1, 2);
    step_guest = net.open_lockstep("SG", 2, 2);
    searcher = net.open_blob("S");
    // Each host on its own room port, so only the first answers probes.
    blob_host->config.room_port = net.reserve_port();
    step_host->config.room_port = net.reserve_port();
    net.gather(room_host, {room_guest});
    net.gather(blob_host, {blob_guest, blob_guest2});
    net.gather(step_host, {step_guest});
    lan_find_rooms(searcher);
    lan_start(blob_host, nullptr, 0);
    lan_start(step_host, nullptr, 0);
    net.tick(2);
    uint8_t blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t in[8] = {};
    uint8_t out[8];
    // Each round sends, ticks once, then takes lock-step inputs on both sides until nothing is
    // left, so what has arrived does not pile up for the next round.
    for (int i = 0; i < 4; ++i) {
        for (lan_context* c : {blob_host, blob_guest, blob_guest2}) lan_send_blob(c, blob, sizeof blob);
        lan_send_inputs(step_host, in);
        lan_send_inputs(step_guest, in);
        net.tick();
        while (lan_take_inputs(step_host, out)) {}
        while (lan_take_inputs(step_guest, out)) {}
    }
}

}  // namespace lan_test
