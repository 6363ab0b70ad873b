#include "scripted_server.h"

// Placeholder; the scripted server arrives with the exchange work.
struct ScriptedServer::Impl {};
ScriptedServer::ScriptedServer() : impl_(new Impl) {}
ScriptedServer::~ScriptedServer() { delete impl_; }
void ScriptedServer::Script(std::vector<ScriptedAnswer>) {}
std::vector<ReceivedFrame> ScriptedServer::Frames(std::size_t) const { return {}; }
