// The DDE manager over local sockets (behaviour in dde_manager.h, wire format in dde_wire.h).
#include "platform/dde/dde_manager.h"

#include <dirent.h>

#include <algorithm>

#include "platform/dde/dde_wire.h"
#include "platform/ipc/run_dir.h"

namespace platform::dde {

// Items live in the map of their service, whose nodes never move, so conversations may hold plain
// pointers to them. The two advised lists mirror each other: an entry here for a conversation goes
// with a pointer to this item in that conversation's list. Code that removes one side has to
// remove the other, or a dangling pointer stays behind.
struct DdeManager::Item {
  std::string topic, name, value;
  // Tells an item that was never set from one set to an empty string: a new advise loop gets the
  // current value at once only when this is true.
  bool hasValue = false;
  struct Advise {
    // Not owned; dropServerConv erases these entries before the conversation is destroyed.
    ServerConv* conv;
    std::string name;  // as the client wrote it, so it recognises its own item
  };
  std::vector<Advise> advised;
};

// Owned through a unique_ptr in services_, so its address is stable. The accept callback and each
// ServerConv of the service point at it directly, which is why its conversations are dropped
// before it is erased.
struct DdeManager::Service {
  std::string name;
  std::unique_ptr<ipc::Server> listener;
  std::map<std::string, Item, std::less<>> items;  // by itemKey
};

// Found by an ever-growing id in serverConvs_. The connection's callbacks capture that id rather
// than a pointer, so one that runs after the conversation was dropped finds nothing and returns.
struct DdeManager::ServerConv {
  std::shared_ptr<ipc::Connection> conn;
  Service* service = nullptr;
  std::string topic;
  // False from accept until a valid Connect. A peer that merely asks for the service name never
  // sets it and so never reaches the conversation handler.
  bool connected = false;
  std::vector<Item*> advised;
};

// Shared rather than uniquely owned, so that clientFrame can keep it alive while a handler closes
// the conversation.
struct DdeManager::ClientConv {
  int handle = 0;
  std::string service, topic;
  std::shared_ptr<ipc::Connection> conn;
  // Completions by request id. The reply takes its entry out, and a close from the other side
  // fails those left; closeConversation discards them without calling them.
  std::map<std::uint32_t, Completion> pending;
  std::uint32_t nextId = 1;
  std::string item, value;  // reused for data notifications
};

namespace {
// sendRequest skips this id, so a Connect reply cannot be mistaken for the answer to a request.
constexpr std::uint32_t kConnectId = 0xFFFFFFFFu;  // the Connect reply needs no completion
}

DdeManager::DdeManager(EventLoop& loop, Options options) : loop_(loop), options_(options) {}

// The handlers are cleared first because shutdown would otherwise report every ended server
// conversation to the owner in the middle of destruction.
DdeManager::~DdeManager() {
  onData_ = nullptr;
  onClosed_ = nullptr;
  onConversation_ = nullptr;
  shutdown();
}

// Folds ASCII letters only and closes each part with a separator: ("EURUSD", "Bid") gives
// "eurusd\x1fbid\x1f". Without the separator ("ab", "c") and ("a", "bc") would share a key. The
// result refers to key_ and holds only until the next call.
const std::string& DdeManager::itemKey(std::string_view topic, std::string_view item) const {
  key_.clear();
  for (std::string_view part : {topic, item}) {
    for (char c : part) key_ += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    key_ += '\x1f';
  }
  return key_;
}

// The folding has to agree with foldCase, under which registerService stores the entry. The
// returned pointer is good until the service is unregistered.
DdeManager::Service* DdeManager::findService(std::string_view service) const {
  serviceKey_.clear();
  for (char c : service) serviceKey_ += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  auto it = services_.find(serviceKey_);
  return it == services_.end() ? nullptr : it->second.get();
}

// ---- server

bool DdeManager::registerService(const std::string& service, std::string* error) {
  std::string local;
  // The message is searched below, so it needs a place even when the caller passed none.
  if (!error) error = &local;
  if (service.empty()) {
    *error = "a service needs a name";
    return false;
  }
  // Registering again succeeds without a second listener, and the spelling given first stays the
  // service's name.
  if (findService(service)) return true;
  auto svc = std::make_unique<Service>();
  svc->name = service;
  // Moving the unique_ptr into the map later does not move the Service, so the callback's pointer
  // stays right.
  Service* raw = svc.get();
  svc->listener = ipc::Server::listen(
      loop_, endpointName(service),
      [this, raw](std::shared_ptr<ipc::Connection> conn) { accept(*raw, std::move(conn)); },
      error, options_.limits);
  if (!svc->listener) {
    // This depends on the wording of the listener's message; with other wording the caller would
    // get that message unchanged.
    if (error->find("already running") != std::string::npos)
      *error = "service " + service + " is served by another program";
    return false;
  }
  // Stored only once listening has succeeded, so a failed registration leaves nothing behind.
  services_[foldCase(service)] = std::move(svc);
  return true;
}

// Conversations go first: dropping one still reads the service's name and unlinks itself from the
// service's items. Erasing the entry then destroys the items and the listener.
void DdeManager::unregisterService(const std::string& service) {
  Service* svc = findService(service);
  if (!svc) return;
  // The ids are collected first because dropServerConv erases from the map being walked.
  std::vector<std::uint64_t> ids;
  for (auto& [id, conv] : serverConvs_)
    if (conv->service == svc) ids.push_back(id);
  for (std::uint64_t id : ids) dropServerConv(id, true);
  services_.erase(foldCase(service));
}

bool DdeManager::isRegistered(std::string_view service) const { return findService(service); }

std::vector<std::string> DdeManager::services() const {
  std::vector<std::string> names;
  for (auto& [key, svc] : services_) names.push_back(svc->name);
  return names;
}

// Adding an existing item succeeds and changes nothing: its value, advise loops and first spelling
// stay. An empty topic is accepted, an empty item name is not.
bool DdeManager::addItem(std::string_view service, std::string_view topic, std::string_view item) {
  Service* svc = findService(service);
  if (!svc || item.empty()) return false;
  const std::string& key = itemKey(topic, item);
  if (svc->items.find(key) == svc->items.end()) {
    Item& it = svc->items[key];
    it.topic = topic;
    it.name = item;
  }
  return true;
}

void DdeManager::removeItem(std::string_view service, std::string_view topic,
                            std::string_view item) {
  Service* svc = findService(service);
  if (!svc) return;
  auto it = svc->items.find(itemKey(topic, item));
  if (it == svc->items.end()) return;
  // The conversations outlive the item, so their pointers to it have to go before the erase below.
  for (Item::Advise& a : it->second.advised) std::erase(a.conv->advised, &it->second);
  svc->items.erase(it);
}

std::vector<std::pair<std::string, std::string>> DdeManager::items(std::string_view service) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Service* svc = findService(service))
    for (auto& [key, item] : svc->items) out.emplace_back(item.topic, item.name);
  return out;
}

// A connection that was accepted but has not sent its Connect yet does not count.
bool DdeManager::hasConversation(std::string_view service, std::string_view topic) const {
  const Service* svc = findService(service);
  if (!svc) return false;
  for (auto& [id, conv] : serverConvs_)
    if (conv->service == svc && conv->connected && equalFolded(conv->topic, topic)) return true;
  return false;
}

bool DdeManager::updateItem(std::string_view service, std::string_view topic,
                            std::string_view item, std::string_view value) {
  Service* svc = findService(service);
  if (!svc) return false;
  auto it = svc->items.find(itemKey(topic, item));
  if (it == svc->items.end()) return false;
  Item& entry = it->second;
  entry.value.assign(value);
  entry.hasValue = true;
  // A send may cut a client off, which removes its entry: walk a stable count from the end.
  for (std::size_t i = entry.advised.size(); i-- > 0;) {
    // One send may remove several entries. With three entries, if the send at index 2 removes the
    // last two, the size is 1; index 1 is then skipped and index 0 still gets its update.
    if (i >= entry.advised.size()) continue;
    Item::Advise& a = entry.advised[i];
    // Id 0 marks data nobody asked for, since request ids start at 1. The item goes out under the
    // spelling this client used.
    encodeMessage(0, {a.name, entry.value}, payload_);
    // The entry behind `a` may be gone after this call, so nothing after it may use `a`.
    a.conv->conn->send(kData, payload_);
  }
  return true;
}

// Counts conversations, not advise requests, because serverFrame keeps at most one entry for each.
int DdeManager::adviseLoops(std::string_view service, std::string_view topic,
                            std::string_view item) const {
  const Service* svc = findService(service);
  if (!svc) return 0;
  auto it = svc->items.find(itemKey(topic, item));
  return it == svc->items.end() ? 0 : static_cast<int>(it->second.advised.size());
}

std::string DdeManager::itemValue(std::string_view service, std::string_view topic,
                                  std::string_view item) const {
  const Service* svc = findService(service);
  if (!svc) return {};
  auto it = svc->items.find(itemKey(topic, item));
  return it == svc->items.end() ? std::string() : it->second.value;
}

std::size_t DdeManager::unsentOutput() const {
  std::size_t total = 0;
  for (auto& [id, conv] : serverConvs_) total += conv->conn->pendingOutput();
  return total;
}

void DdeManager::accept(Service& service, std::shared_ptr<ipc::Connection> conn) {
  const std::uint64_t id = nextServerConv_++;
  auto conv = std::make_unique<ServerConv>();
  conv->conn = conn;
  conv->service = &service;
  // Entered before start, so that the callbacks can find the conversation by its id from the first
  // frame on.
  serverConvs_[id] = std::move(conv);
  conn->start([this, id](ipc::Frame& frame) { serverFrame(id, frame); },
              [this, id](const std::string&) { dropServerConv(id, true); });
}

// Handles one frame from a client in stages: decode, answer a name query, open the conversation,
// then serve item frames. Anything that breaks this order or has the wrong field count ends the
// connection, whereas an unknown item merely gets a negative reply.
void DdeManager::serverFrame(std::uint64_t id, ipc::Frame& frame) {
  auto found = serverConvs_.find(id);
  if (found == serverConvs_.end()) return;
  ServerConv& conv = *found->second;
  Message m;
  auto reply = [&](bool ok, std::string_view value) {
    // The reply repeats the request's id so the client can find its completion. The first field is
    // "1" or "0", the second the value or the reason.
    encodeMessage(m.id, {ok ? "1" : "0", value}, payload_);
    conv.conn->send(kReply, payload_);
  };
  auto refuse = [&](const std::string& why) {
    ipc::log("dde: refusing a client of " + conv.service->name + ": " + why);
    // This destroys the conversation that `conv` refers to, so callers return straight after
    // refusing.
    dropServerConv(id, true);
  };
  if (!decodeMessage(frame.payload, m)) return refuse("malformed message");
  // Comes before the check for an open conversation, so listServices can ask for the name without
  // connecting to a topic.
  if (frame.kind == kServices) return reply(true, conv.service->name);
  if (frame.kind == kConnect) {
    // A connection carries one conversation: a second Connect ends it, as does one without exactly
    // a service and a topic.
    if (conv.connected || m.count != 2) return refuse("bad connect");
    // Reaching this socket does not prove the client meant this service, as names with unusual
    // characters are hashed into socket names.
    if (!equalFolded(m.fields[0], conv.service->name)) {
      reply(false, "no service " + std::string(m.fields[0]) + " here");
      return dropServerConv(id, false);
    }
    conv.connected = true;
    conv.topic = m.fields[1];
    reply(true, {});
    if (onConversation_) {
      // Copies, because the handler may unregister the service and thereby destroy both the
      // conversation and the strings it was given.
      std::string service = conv.service->name, topic = conv.topic;
      onConversation_(service, topic, true);
    }
    return;
  }
  if (!conv.connected) return refuse("no conversation opened");
  // A poke carries item and value; the other item frames carry just the item.
  const std::size_t want = frame.kind == kPoke ? 2 : 1;
  if (m.count != want) return refuse("wrong field count");
  auto itemIt = conv.service->items.find(itemKey(conv.topic, m.fields[0]));
  Item* item = itemIt == conv.service->items.end() ? nullptr : &itemIt->second;
  if (!item) {
    // An item that is gone has no advise loop left, so the client already has what it asked for.
    if (frame.kind == kUnadvise) return reply(true, {});
    return reply(false, "no item " + std::string(m.fields[0]) + " in topic " + conv.topic);
  }
  switch (frame.kind) {
    case kAdvise: {
      // Advising twice keeps a single entry, so each update is sent once, under the spelling of
      // the first request.
      bool already = std::find(conv.advised.begin(), conv.advised.end(), item) != conv.advised.end();
      if (!already) {
        conv.advised.push_back(item);
        item->advised.push_back({&conv, std::string(m.fields[0])});
      }
      // The reply goes out before the current value, so the client's completion runs before its
      // first data.
      reply(true, {});
      if (item->hasValue) {
        encodeMessage(0, {m.fields[0], item->value}, payload_);
        conv.conn->send(kData, payload_);
      }
      return;
    }
    case kUnadvise:
      std::erase(conv.advised, item);
      std::erase_if(item->advised, [&](const Item::Advise& a) { return a.conv == &conv; });
      return reply(true, {});
    case kRequest:
      return reply(true, item->value);
    case kPoke: {
      std::string value(m.fields[1]);
      const std::uint32_t requestId = m.id;
      updateItem(conv.service->name, conv.topic, item->name, value);
      // The update may have cut off this very client and destroyed `conv`, so the id is looked up
      // again before replying. If the poking client is advised on the item, its data frame
      // precedes the reply.
      if (serverConvs_.count(id)) {
        encodeMessage(requestId, {"1", ""}, payload_);
        conv.conn->send(kReply, payload_);
      }
      return;
    }
    default:
      return refuse("unknown frame kind " + std::to_string(frame.kind));
  }
}

void DdeManager::dropServerConv(std::uint64_t id, bool notify) {
  auto found = serverConvs_.find(id);
  if (found == serverConvs_.end()) return;
  // Taking the conversation out of the map first makes any nested call for this id, from the close
  // or from a handler, find nothing. The local pointer keeps it alive until the callback below has
  // used its names.
  std::unique_ptr<ServerConv> conv = std::move(found->second);
  serverConvs_.erase(found);
  for (Item* item : conv->advised)
    std::erase_if(item->advised, [&](const Item::Advise& a) { return a.conv == conv.get(); });
  conv->conn->close();
  if (notify && conv->connected && onConversation_)
    onConversation_(conv->service->name, conv->topic, false);
}

// ---- client

int DdeManager::openConversation(const std::string& service, const std::string& topic,
                                 std::string* error) {
  std::string local;
  if (!error) error = &local;
  // Handles are not reused, so the range ends here instead of wrapping round.
  if (nextHandle_ == INT32_MAX) {
    *error = "no conversation handles left";
    return -1;
  }
  auto conn = ipc::Connection::connect(loop_, endpointName(service), error, options_.limits);
  if (!conn) {
    *error = "no program serves " + service + " (" + *error + ")";
    return -1;
  }
  auto conv = std::make_shared<ClientConv>();
  conv->handle = nextHandle_++;
  conv->service = service;
  conv->topic = topic;
  conv->conn = conn;
  const int handle = conv->handle;
  clients_[handle] = conv;
  conn->start([this, handle](ipc::Frame& frame) { clientFrame(handle, frame); },
              [this, handle](const std::string& reason) {
                // closeConversation removes the entry before closing, so a close of our own stops
                // here and is not reported.
                auto it = clients_.find(handle);
                if (it == clients_.end()) return;
                // Out of the map before any callback runs: completions already see the handle as
                // closed, and `keep` holds the pending list while they run.
                auto keep = std::move(it->second);
                clients_.erase(it);
                for (auto& [id, done] : keep->pending)
                  if (done) done(false, reason);
                if (onClosed_) onClosed_(handle, reason);
              });
  // The handle is returned without waiting for the reply. Requests may follow at once, because the
  // server handles the Connect ahead of them.
  encodeMessage(kConnectId, {service, topic}, payload_);
  conn->send(kConnect, payload_);
  return handle;
}

void DdeManager::clientFrame(int handle, ipc::Frame& frame) {
  auto it = clients_.find(handle);
  if (it == clients_.end()) return;
  std::shared_ptr<ClientConv> conv = it->second;  // a handler may close it
  Message m;
  if (!decodeMessage(frame.payload, m)) {
    ipc::log("dde: malformed message from " + conv->service);
    closeConversation(handle);
    return;
  }
  if (frame.kind == kData && m.count == 2) {
    conv->item.assign(m.fields[0]);
    conv->value.assign(m.fields[1]);
    if (onData_) onData_(handle, conv->service, conv->topic, conv->item, conv->value);
  } else if (frame.kind == kReply && m.count == 2) {
    // Nothing waits for this reply. The server closes the connection after refusing, so a refusal
    // reaches the owner through the closed handler.
    if (m.id == kConnectId) return;
    auto p = conv->pending.find(m.id);
    if (p == conv->pending.end()) return;
    // Moved out and erased before it runs, so the completion may send further requests or close
    // the conversation.
    Completion done = std::move(p->second);
    conv->pending.erase(p);
    if (done) done(m.fields[0] == "1", std::string(m.fields[1]));
  } else {
    ipc::log("dde: unexpected frame from " + conv->service);
  }
}

bool DdeManager::closeConversation(int handle) {
  auto it = clients_.find(handle);
  if (it == clients_.end()) return false;
  auto conv = std::move(it->second);
  clients_.erase(it);
  conv->conn->close();
  return true;
}

int DdeManager::closeConversations(std::string_view service, std::string_view topic) {
  // Collected first because closing erases from clients_.
  std::vector<int> handles;
  for (auto& [h, conv] : clients_)
    if (equalFolded(conv->service, service) && equalFolded(conv->topic, topic))
      handles.push_back(h);
  for (int h : handles) closeConversation(h);
  return static_cast<int>(handles.size());
}

bool DdeManager::sendRequest(int handle, std::uint16_t kind, std::string_view item,
                             std::string_view value, bool withValue, Completion done) {
  auto it = clients_.find(handle);
  if (it == clients_.end()) return false;
  ClientConv& conv = *it->second;
  std::uint32_t id = conv.nextId++;
  // Ids run from 1 to 0xFFFFFFFE and then start again at 1, leaving out both 0, used for data, and
  // kConnectId.
  if (conv.nextId == kConnectId) conv.nextId = 1;
  // The server counts fields, so a poke with an empty value still has to send two.
  if (withValue) {
    encodeMessage(id, {item, value}, payload_);
  } else {
    encodeMessage(id, {item}, payload_);
  }
  // Stored before sending, because a send that cuts the connection off runs the close handler,
  // which can fail only the completions it finds here.
  if (done) conv.pending[id] = std::move(done);
  if (!conv.conn->send(kind, payload_)) {
    // `conv` may be destroyed by now, hence the lookup by handle.
    return clients_.count(handle) != 0;  // cut off: the close handler failed the completion
  }
  return true;
}

bool DdeManager::startAdvise(int handle, std::string_view item, Completion done) {
  return sendRequest(handle, kAdvise, item, {}, false, std::move(done));
}
bool DdeManager::stopAdvise(int handle, std::string_view item, Completion done) {
  return sendRequest(handle, kUnadvise, item, {}, false, std::move(done));
}
bool DdeManager::request(int handle, std::string_view item, Completion done) {
  return sendRequest(handle, kRequest, item, {}, false, std::move(done));
}
bool DdeManager::poke(int handle, std::string_view item, std::string_view value,
                      Completion done) {
  return sendRequest(handle, kPoke, item, value, true, std::move(done));
}

void DdeManager::shutdown() {
  while (!clients_.empty()) closeConversation(clients_.begin()->first);
  // A copy of the names, as unregisterService erases from services_.
  std::vector<std::string> names = services();
  for (const std::string& name : names) unregisterService(name);
}

// ---- tools

std::vector<std::string> listServices(std::string* error) {
  std::vector<std::string> names;
  std::string dir = ipc::runDirectory(error);
  if (dir.empty()) return names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  std::vector<std::string> sockets;
  while (dirent* e = ::readdir(d))
    if (isEndpointName(e->d_name)) sockets.push_back(dir + "/" + e->d_name);
  ::closedir(d);
  // readdir gives no particular order; sorting makes the result repeatable.
  std::sort(sockets.begin(), sockets.end());
  std::string payload;
  // Each socket is asked in turn, and one that does not connect, answer or decode is left out
  // without an error. This blocks, so a thread whose own loop serves one of these services would
  // wait for itself.
  for (const std::string& path : sockets) {
    ipc::BlockingClient client;
    ipc::Frame reply;
    Message m;
    encodeMessage(1, {}, payload);
    if (client.connect(path, nullptr) && client.send(kServices, payload, nullptr) &&
        client.receive(reply, 1000, nullptr) && reply.kind == kReply &&
        decodeMessage(reply.payload, m) && m.count == 2 && m.fields[0] == "1")
      names.emplace_back(m.fields[1]);
  }
  return names;
}

}  // namespace platform::dde
