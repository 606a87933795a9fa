#pragma once

// The receiver's protocol: waits for the server address, looks it up,
// registers with the streaming server, hands the picture format to the host,
// then asks for and receives one datagram at a time and passes each to frame
// reassembly, until its host stops it or a receive fails. A request whose
// answer does not come is sent again after a silence the re-send timer
// (resend_timer.h) allows. A server whose reply offers the pipelined
// exchange gets that instead (pipelined_stream.h). A server silent for as long as the host says
// ends the broadcast: the streams end after what they hold. Failures before streaming are shown in
// a message box and told to the host.

class IReceiverHost;
class IDatagramLink;
class IHostNames;

// Runs the receiver to its end on the calling thread.
void RunReceiver(IReceiverHost& host, IDatagramLink& link, IHostNames& names);
