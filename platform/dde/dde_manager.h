// DdeManager: client and server of DDE conversations at once, on one event loop (wire format and
// rendezvous in dde_wire.h).
//
// Server side: register a service (a socket of its own in the per-user run folder), add items
// below (topic, item), and update them: every update goes to every conversation advised on the
// item. Clients may connect to any topic of a registered service; requests read an item's value,
// pokes set one of our items (and go to its advise loops). A client that stops reading is cut
// off once its bounded send buffer is full; the others are not held up.
//
// Client side: open a conversation on (service, topic) (a positive handle, never reused, or -1
// at once when nobody serves the service), start and stop advise loops, request and poke.
// Replies and data arrive as callbacks on the loop, in the order the server sent them.
//
// Loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/local_socket.h"
#include "platform/loop/event_loop.h"

namespace platform::dde {

class DdeManager {
 public:
  // Advised data: conversation handle, service, topic, item, value.
  using DataHandler = std::function<void(int handle, const std::string& service,
                                         const std::string& topic, const std::string& item,
                                         const std::string& value)>;
  // A conversation of ours ended from the other side (server gone, refused or cut off).
  using ClosedHandler = std::function<void(int handle, const std::string& reason)>;
  // A client connected to (true) or left (false) one of our services.
  using ConversationHandler =
      std::function<void(const std::string& service, const std::string& topic, bool connected)>;
  // The outcome of a request of ours: ok, and the value (the reason when refused).
  using Completion = std::function<void(bool ok, const std::string& value)>;

  // A client holds at most 4 MiB of unsent data, and all clients of a service together 64 MiB:
  // a client that reads takes its updates as they come and holds next to nothing.
  struct Options {
    ipc::Limits limits{.maxPayload = 1u << 20, .maxSendBuffer = 4u << 20,
                       .maxHeldOutput = 64u << 20};
  };

  explicit DdeManager(EventLoop& loop) : DdeManager(loop, Options{}) {}
  DdeManager(EventLoop& loop, Options options);
  ~DdeManager();
  DdeManager(const DdeManager&) = delete;
  DdeManager& operator=(const DdeManager&) = delete;

  void onData(DataHandler h) { onData_ = std::move(h); }
  void onClosed(ClosedHandler h) { onClosed_ = std::move(h); }
  void onConversation(ConversationHandler h) { onConversation_ = std::move(h); }

  // ---- server
  // Listens for the service; true when it is registered (already by us included). Fails when
  // another process serves it.
  bool registerService(const std::string& service, std::string* error = nullptr);
  // Closes the service's conversations (their clients see the end) and stops serving it.
  void unregisterService(const std::string& service);
  bool isRegistered(std::string_view service) const;
  std::vector<std::string> services() const;
  // Adds an item of a registered service (false when the service is not registered).
  bool addItem(std::string_view service, std::string_view topic, std::string_view item);
  // Removes an item of ours; conversations advised on it stay open and get no more updates.
  void removeItem(std::string_view service, std::string_view topic, std::string_view item);
  // The (topic, item) names of a registered service's items.
  std::vector<std::pair<std::string, std::string>> items(std::string_view service) const;
  // True when a client holds a conversation with us on (service, topic).
  bool hasConversation(std::string_view service, std::string_view topic) const;
  // How many conversations are advised on an item of ours.
  int adviseLoops(std::string_view service, std::string_view topic, std::string_view item) const;
  // Sets the value of an added item and sends it to every advise loop on it; false when the item
  // was not added.
  bool updateItem(std::string_view service, std::string_view topic, std::string_view item,
                  std::string_view value);
  // The value last set (empty when none or unknown).
  std::string itemValue(std::string_view service, std::string_view topic,
                        std::string_view item) const;

  // Bytes queued for our services' clients and not yet taken by them.
  std::size_t unsentOutput() const;

  // ---- client
  // A positive handle, or -1 (with `error`) when nobody serves the service.
  int openConversation(const std::string& service, const std::string& topic,
                       std::string* error = nullptr);
  bool closeConversation(int handle);
  // Closes every conversation of ours on (service, topic); returns how many.
  int closeConversations(std::string_view service, std::string_view topic);
  bool isOpen(int handle) const { return clients_.count(handle) != 0; }
  // Each returns false when the conversation is not open (the completion is then not called).
  bool startAdvise(int handle, std::string_view item, Completion done = {});
  bool stopAdvise(int handle, std::string_view item, Completion done = {});
  bool request(int handle, std::string_view item, Completion done);
  bool poke(int handle, std::string_view item, std::string_view value, Completion done = {});

  // Ends every conversation (both sides) and every service.
  void shutdown();

 private:
  struct Item;
  struct Service;
  struct ServerConv;
  struct ClientConv;

  void accept(Service& service, std::shared_ptr<ipc::Connection> conn);
  void serverFrame(std::uint64_t id, ipc::Frame& frame);
  void dropServerConv(std::uint64_t id, bool notify);
  void clientFrame(int handle, ipc::Frame& frame);
  bool sendRequest(int handle, std::uint16_t kind, std::string_view item,
                   std::string_view value, bool withValue, Completion done);
  Service* findService(std::string_view service) const;
  const std::string& itemKey(std::string_view topic, std::string_view item) const;

  EventLoop& loop_;
  Options options_;
  DataHandler onData_;
  ClosedHandler onClosed_;
  ConversationHandler onConversation_;
  std::map<std::string, std::unique_ptr<Service>, std::less<>> services_;  // by folded name
  std::map<std::uint64_t, std::unique_ptr<ServerConv>> serverConvs_;
  std::uint64_t nextServerConv_ = 1;
  std::map<int, std::shared_ptr<ClientConv>> clients_;
  int nextHandle_ = 1;
  std::string payload_;      // reused for every frame we send
  mutable std::string key_;  // reused item lookup key
  mutable std::string serviceKey_;  // reused service lookup key
};

// Blocking helpers for tools: the services registered by running processes of this user.
std::vector<std::string> listServices(std::string* error = nullptr);

}  // namespace platform::dde
