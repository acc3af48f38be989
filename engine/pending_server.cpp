// Placeholder for the network client until it lands: no connection, and the
// in-process client reads nothing the server sends it.
#include "engine.h"

void clientkeepalive() {}
void abortconnect() {}
void disconnect(bool async, bool cleanup) { (void)async; (void)cleanup; }
void localdisconnect(bool cleanup) { (void)cleanup; }
bool multiplayer(bool msg) { (void)msg; return false; }
bool isconnected(bool attempt) { (void)attempt; return false; }
void localservertoclient(int chan, ENetPacket *packet) { (void)chan; (void)packet; }
void sendclientpacket(ENetPacket *packet, int chan) { (void)packet; (void)chan; }
