// Driver operations the program itself does not call, and the console
// diagnostics of a driver call.
#include "session/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::uint16_t tcp_listen(Program&, std::uint16_t) { return 0; }
std::uint16_t tcp_available(Program&, std::uint16_t) { return 0; }
Bytes tcp_peer(Program&, std::uint16_t) { return "0.0.0.0"; }
void driver_unload(Program&) {}
void clear_input_block(Program& p) { p.driver.input_block = RegisterBlock{}; }
void print_registers(Program&) {}
void print_last_error(Program&) {}

}  // namespace kestrel
