// The session types of the kRPC transport: the 16-byte GUID a client sends first on a new
// connection (in the exchange layout of guid::guid_t::ToBytes), which tells the server what the
// connection is for. Each is defined here once and handed out by value:
//
//   const guid::guid_t type = kavorrpc::MtlSessionType();   // {319e5e73-0933-41a4-ab94-524b848dd986}
//   std::vector<unsigned char> wire;
//   type.ToBytes(wire);                                     // 73 5e 9e 31 33 09 a4 41 ...
//
// ForwardSessionType asks the server to hand the connection to a forwarder; the two transport
// types end in a connections pool (kind "transport" and "traffic control"); MtlSessionType is
// the command server's session; the auxiliary types are named by the typed client connects and
// taken by no session factory of this system. Pure values; safe in any thread.
#pragma once

#include "CommonLib/text/guid.h"

namespace kavorrpc {

guid::guid_t ForwardSessionType();         // {1EB701B6-4A55-4535-961C-65FECCFA3584}
guid::guid_t TransportSessionType();       // {74E2FCD7-7AC0-4BF5-A9C7-BD93E1AA4E71}
guid::guid_t TrafficControlSessionType();  // {64E2FCD7-7AC0-4BF5-A9C7-BD93E1AA4E72}
guid::guid_t MtlSessionType();             // {319E5E73-0933-41A4-AB94-524B848DD986}
guid::guid_t AuxSessionType1();            // {C3D2253A-8C65-4A9E-B75F-AFBD37CC965D}
guid::guid_t AuxSessionType2();            // {8FA33954-7659-4FCE-9F43-C63FC0691E99}
guid::guid_t AuxSessionType3();            // {23E405A5-33E3-4231-8589-367B25B60093}
guid::guid_t AuxSessionType4();            // {D706D73B-4607-42AA-977C-71D03A7E5614}
guid::guid_t AuxSessionType5();            // {ABD18818-8B2C-4F61-8BA8-E322DB13D419}
guid::guid_t AuxSessionType6();            // {0586D535-99D9-443B-8D14-21B57794DDF3}
guid::guid_t AuxSessionType7();            // {99570844-35AA-4FD1-A416-AE3BDBEF3DBD}
guid::guid_t AuxSessionType8();            // {0DB1E6CA-D9B7-4AF3-8145-41D6D173DD59}
guid::guid_t AuxSessionType9();            // {25B5CB2B-70A0-430A-88BF-531B5EADC0BD}
guid::guid_t AuxSessionType10();           // {3E7C7DCD-8A7D-42AD-8F98-E277B3BB8EC3}
guid::guid_t AuxSessionType11();           // {5595AE6B-3838-4D3B-9138-A4CA03CB78FB}
guid::guid_t AuxSessionType12();           // {FABCF3B7-96DE-41E2-AEE5-12836233E4CE}

}  // namespace kavorrpc
