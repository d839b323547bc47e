// THalvexBridge: the five exports of the trading platform bridge library (libhalvex.so) that the
// bridge output uses, bound with dlopen when the output is first switched on, so that Qavix
// starts and runs without the library.
#pragma once

#include <cstdint>
#include <string>

namespace qavix {

class THalvexBridge {
 public:
  THalvexBridge() = default;
  THalvexBridge(const THalvexBridge&) = delete;
  THalvexBridge& operator=(const THalvexBridge&) = delete;

  // Loads the library at `path` and binds the five exports; false with *error (naming the path
  // and the reason) when the file is missing or is not the bridge. Once bound, further calls do
  // nothing; the library stays loaded until the program ends.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return connected_ != nullptr; }
  const std::string& Path() const { return path_; }

  std::int32_t Connected(std::int32_t flag) const { return connected_(flag); }
  std::int32_t TearDown() const { return tearDown_(); }
  std::int32_t LastPlayback(const char* symbol, double price, std::int32_t size,
                            const char* stamp) const {
    return last_(symbol, price, size, stamp);
  }
  std::int32_t AskPlayback(const char* symbol, double price, std::int32_t size,
                           const char* stamp) const {
    return ask_(symbol, price, size, stamp);
  }
  std::int32_t BidPlayback(const char* symbol, double price, std::int32_t size,
                           const char* stamp) const {
    return bid_(symbol, price, size, stamp);
  }

 private:
  using ConnectedFn = std::int32_t (*)(std::int32_t);
  using TearDownFn = std::int32_t (*)();
  using PlaybackFn = std::int32_t (*)(const char*, double, std::int32_t, const char*);

  std::string path_;
  ConnectedFn connected_ = nullptr;
  TearDownFn tearDown_ = nullptr;
  PlaybackFn last_ = nullptr;
  PlaybackFn ask_ = nullptr;
  PlaybackFn bid_ = nullptr;
};

// The installed bridge library, for an empty (or "0") [Orv] DLL setting: libhalvex.so beside the
// program, in ../lib/qavix or in ../bridge (the build tree) of the program's folder; else the
// plain name, found through the library search path.
std::string DefaultBridgeLibrary();

}  // namespace qavix
