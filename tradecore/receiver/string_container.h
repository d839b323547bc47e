// TStringContainer: the request body going in and the reply coming out of one exchange, with
// the parsed reply and the caller's event sink. Its members may be used from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/xml/xml_node.h"
#include "tradecore/receiver/dravel_interfaces.h"

namespace dravel {

class TStringContainer final : public platform::com::Object<IStringContainer> {
 public:
  HRESULT get_Str(ComString* value) override;
  HRESULT put_Str(const ComString& value) override;
  HRESULT get_XMLNode(ComPtr<IUnknown>* value) override;
  HRESULT put_XMLNode(IUnknown* value) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* value) override;
  HRESULT IncCounter() override;
  HRESULT DecCounter() override;
  HRESULT get_ExceptionMessage(ComString* value) override;
  HRESULT put_ExceptionMessage(const ComString& value) override;

  std::int32_t Counter() const { return counter_; }
  // Raises event `id` on the sink, if one is installed (outside the lock).
  void Fire(std::int32_t id, platform::com::Args args = {});

 private:
  mutable std::mutex mutex_;
  std::string str_, exceptionMessage_;
  ComPtr<IUnknown> xmlNode_;
  ComPtr<IDispatch> events_;
  std::atomic<std::int32_t> counter_{0};
};

}  // namespace dravel
