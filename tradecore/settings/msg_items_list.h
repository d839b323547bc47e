// The message list: Dravel's and Kestrix's shared log of commands, confirmations and errors.
// TMsgItem is one entry (sender, time, level, type, up to 8 details, hash); TMsgItemsList keeps
// them newest last (add mode 1) or newest first (add mode 0), drops the oldest beyond its
// capacity and numbers them 0, 1, 2, ... It is written from several threads at once: an addition
// as a whole happens under the list's lock, and OnAddMessage and the process-wide callback are
// called after it, outside the lock, on the adding thread.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tradecore/settings/settings_interfaces.h"

namespace dravel {

// "Error", "Exception", ... for a level; "message" for any other.
std::string LevelName(std::int32_t level);
// "New position", ... for a type from 0 to 13; empty for any other.
std::string MsgTypeName(std::int32_t msgType);
// The comparisons of the exports mlSORTask and mlSORTdesk: by Date, 0 for equal dates.
std::int32_t CompareByDate(IMsgItem* a, IMsgItem* b);
std::int32_t CompareByDateDescending(IMsgItem* a, IMsgItem* b);

class TMsgItem final : public platform::com::Object<IMsgItem> {
 public:
  static constexpr std::size_t kMaxDetails = 8;

  TMsgItem(std::int32_t id, std::int32_t sender, Date date, std::int32_t level,
           std::int32_t msgType, std::vector<std::string> details, std::string hash);

  HRESULT get_Date(Date* value) override;
  HRESULT put_Date(Date value) override;
  HRESULT get_Level(std::int32_t* value) override;
  HRESULT put_Level(std::int32_t value) override;
  HRESULT get_DetailCnt(std::int32_t* value) override;
  HRESULT put_DetailCnt(std::int32_t value) override;
  HRESULT get_MsgType(std::int32_t* value) override;
  HRESULT put_MsgType(std::int32_t value) override;
  HRESULT get_SourceDetail(std::int32_t index, ComString* value) override;
  HRESULT get_EventDetail(std::int32_t index, ComString* value) override;
  HRESULT get_sLevel(ComString* value) override;
  HRESULT get_sMsgType(ComString* value) override;
  HRESULT get_sEventDetail(ComString* value) override;
  HRESULT get_Sender(std::int32_t* value) override;
  HRESULT get_Id(std::int32_t* value) override;
  HRESULT get_Hash(ComString* value) override;

  std::int32_t Id() const { return id_; }
  std::int32_t Sender() const { return sender_; }
  std::int32_t Level() const;
  std::string EventDetails() const;  // sEventDetail

 private:
  std::string Detail(std::int32_t index) const;

  const std::int32_t id_, sender_;
  const std::vector<std::string> details_;  // as given, at most kMaxDetails
  const std::string hash_;
  mutable std::mutex mutex_;
  Date date_;
  std::int32_t level_, msgType_, detailCnt_;
};

class TMsgItemsList final : public platform::com::Object<IMsgItemsList> {
 public:
  // The list made when the library is loaded, living until it is unloaded.
  static ComPtr<TMsgItemsList> Library();

  HRESULT get_AddMode(std::int32_t* value) override;
  HRESULT put_AddMode(std::int32_t value) override;
  HRESULT get_Count(std::int32_t* value) override;
  HRESULT get_List(std::int32_t index, ComPtr<IMsgItem>* value) override;
  HRESULT Clear() override;
  HRESULT AddMessage(std::int32_t senderId, Date date, std::int32_t level, std::int32_t msgType,
                     const Variant& detail, const ComString& hash) override;
  HRESULT Sort(MsgItemCompare compare) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;
  HRESULT SetEventProc(MsgEventProc proc) override;
  HRESULT get_Capacity(std::int32_t* value) override;
  HRESULT put_Capacity(std::int32_t value) override;
  HRESULT SortBy(std::int32_t index, bool descending, std::int32_t* result) override;
  HRESULT get_ItemByID(std::int32_t id, ComPtr<IMsgItem>* value) override;
  HRESULT get_CurrentItemID(std::int32_t* value) override;

 private:
  template <class Less>
  void QuickSort(Less compare);
  // Drops the oldest entries while more than `keep` are held (the lock is held).
  void TrimOldest(std::size_t keep);

  mutable std::mutex mutex_;
  std::deque<ComPtr<TMsgItem>> items_;
  std::int32_t addMode_ = 0;
  std::int32_t capacity_ = 2147483647;
  std::int32_t lastId_ = -1;
  ComPtr<IDispatch> events_;
};

}  // namespace dravel
