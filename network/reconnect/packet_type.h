// The four packet types of the reconnectable channel (the type byte of data_packet.h). Data
// packets and stop requests share each direction's serial sequence; confirmations carry the
// serial they answer.
#pragma once

namespace alglib {
namespace reconnect {

enum packet_type_t : int {
    kDataPacket = 0,        // stream bytes; answered with a data confirmation
    kDataConfirmation = 1,  // confirms every packet up to its serial
    kStopRequest = 2,       // no payload; answered with a stop confirmation
    kStopConfirmation = 3,  // the serial of the stop request it answers
};

}  // namespace reconnect
}  // namespace alglib
