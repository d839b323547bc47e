// The accounts, positions and orders collections (see trading_collections.h).
#include "tradeapi/collections/trading_collections.h"
#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

using namespace platform::com;
using dravel::IAccountModel;
using dravel::IOpenPositionModel;
using dravel::IOrderListModel;

namespace {

constexpr std::int32_t kNotImplemented = 27;  // ERRORS NOT_IMPLEMENTED

// An item: a model and the members that read it.
class TModelItem final : public Object<IDispatch> {
 public:
  explicit TModelItem(ComPtr<IUnknown> model) : model_(std::move(model)) {}
  void Add(DispatchTable::Member m) { table_.add(std::move(m)); }
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override { return table_.find(name, id); }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }
  IUnknown* Model() const { return model_.get(); }

 private:
  ComPtr<IUnknown> model_;
  DispatchTable table_;
};

// Members reading a model of type M through one of its getters.
template <class M>
struct TReader {
  ComPtr<M> m;
  template <class T, class Out = T>
  DispatchTable::Member Get(DispId id, const char* name, HRESULT (M::*get)(T*)) const {
    ComPtr<M> model = m;
    return {id, name, [model, get](Args, Variant* r) {
              T v{};
              const HRESULT hr = (model.get()->*get)(&v);
              return failed(hr) ? hr : Answer(r, Variant(Out(v)));
            }, 0, true};
  }
};

DispatchTable::Member Constant(DispId id, const char* name, Variant value) {
  return {id, name, [value](Args, Variant* r) { return Answer(r, value); }, 0, true};
}

// An action of the item: answered by the API object's links, else NOT_IMPLEMENTED.
DispatchTable::Member Action(DispId id, const char* name, const char* key, const TTradingLinks* links,
                             std::function<std::string()> itemId) {
  return {id, name, [links, key, itemId](Args a, Variant* r) {
            const std::int32_t result = links && links->act ? links->act(key, itemId(), a) : kNotImplemented;
            return Answer(r, Variant(result));
          }};
}

// A member answering a text through the links' `query` (nothing without it).
DispatchTable::Member Query(DispId id, const char* name, const char* key, const TTradingLinks* links,
                            std::function<std::string()> itemId) {
  return {id, name, [links, key, itemId](Args a, Variant* r) {
            if (!links || !links->query) return Answer(r, Variant());
            return Answer(r, Variant(links->query(key, itemId(), a)));
          }};
}

// A link to another collection's item (the account or instrument of an order or position).
DispatchTable::Member Link(DispId id, const char* name, const TTradingLinks* links, bool account,
                           std::function<std::string()> key) {
  return {id, name, [links, account, key](Args, Variant* r) {
            ComPtr<IDispatch> item;
            if (links) {
              const auto& find = account ? links->account : links->instrument;
              if (find) item = find(key());
            }
            return Answer(r, ObjectResult(item));
          }, 0, true};
}


template <class M>
std::function<std::string()> TextOf(ComPtr<M> m, HRESULT (M::*get)(ComString*)) {
  return [m, get] {
    ComString s;
    (m.get()->*get)(&s);
    return s.str();
  };
}

ComPtr<IDispatch> WrapConditional(ComPtr<IOrderListModel> order, const TTradingLinks* links, bool entry, std::int32_t index);

// The members every order has (IConditionalOrder).
void AddConditionalMembers(TModelItem& item, ComPtr<IOrderListModel> o, const TTradingLinks* links) {
  TReader<IOrderListModel> r{o};
  auto id = TextOf(o, &IOrderListModel::get_Id);
  item.Add(Action(1, "Remove", "Order.Remove", links, id));
  item.Add(Action(2, "Change", "Order.Change", links, id));
  item.Add(r.Get<ComString>(39, "ID", &IOrderListModel::get_Id));
  item.Add(Link(41, "Account", links, true, [o] {
    ComPtr<IAccountModel> a;
    ComString n;
    if (succeeded(o->get_Account(&a)) && a) a->get_sacct_n(&n);
    return n.str();
  }));
  item.Add(r.Get<ComString>(42, "OrderType", &IOrderListModel::get_OrderType));
  item.Add(Link(44, "Instrument", links, false, TextOf(o, &IOrderListModel::get_InstumentId)));
  item.Add(r.Get<bool>(45, "BuySell", &IOrderListModel::get_BuySell));
  item.Add(r.Get<double>(46, "Rate", &IOrderListModel::get_Rate));
  item.Add(r.Get<ComString>(49, "Hedge", &IOrderListModel::get_Hedge));
  item.Add(r.Get<Date>(50, "Time", &IOrderListModel::get_Time));
  item.Add(r.Get<double>(51, "Amount", &IOrderListModel::get_LotSize));
  item.Add(r.Get<bool>(52, "Duration", &IOrderListModel::get_Duration));
}

// The attached stop or limit of an order or position, as IConditionalOrder, or nothing.
template <class M>
DispatchTable::Member Attached(DispId id, const char* name, ComPtr<M> m, HRESULT (M::*get)(ComPtr<IOrderListModel>*),
                               const TTradingLinks* links) {
  return {id, name, [m, get, links](Args, Variant* r) {
            ComPtr<IOrderListModel> order;
            (m.get()->*get)(&order);
            return Answer(r, ObjectResult(order ? WrapConditional(order, links, false, -1) : nullptr));
          }, 0, true};
}

ComPtr<IDispatch> WrapConditional(ComPtr<IOrderListModel> order, const TTradingLinks* links, bool entry, std::int32_t index) {
  auto item = make<TModelItem>(ComPtr<IUnknown>(static_cast<IUnknown*>(order.get())));
  AddConditionalMembers(*item, order, links);
  if (entry) {
    auto id = TextOf(order, &IOrderListModel::get_Id);
    item->Add(Action(3, "CreateStopOrder", "Order.CreateStopOrder", links, id));
    item->Add(Action(4, "CreateLimitOrder", "Order.CreateLimitOrder", links, id));
    item->Add(Constant(5, "Index", Variant(index)));
    item->Add(Attached(38, "StopOrder", order, &IOrderListModel::get_StopOrder, links));
    item->Add(Attached(53, "LimitOrder", order, &IOrderListModel::get_LimitOrder, links));
  }
  return ComPtr<IDispatch>(static_cast<IDispatch*>(item.get()));
}

}  // namespace

TModelCollection::TModelCollection(TLayout layout) : layout_(std::move(layout)) {
  table_.add({layout_.items, "Items", [this](Args a, Variant* r) {
                std::int32_t i = 0;
                if (a.size() != 1 || failed(a[0].toInt32(&i))) return DISP_E_TYPEMISMATCH;
                auto item = Item(i);
                if (!item) return fail(E_INVALIDARG, layout_.name, "Index out of range: " + std::to_string(i));
                return Answer(r, ObjectResult(item));
              }, 1});  // an indexed property: a get with its index
  table_.add({layout_.count, "Count", [this](Args, Variant* r) { return Answer(r, Variant(Count())); }, 0, true});
  table_.add({layout_.itemById, "ItemByID", [this](Args a, Variant* r) {
                ComString id;
                if (a.size() != 1 || failed(a[0].toString(&id))) return DISP_E_TYPEMISMATCH;
                return Answer(r, ObjectResult(ItemByID(id.str())));
              }, 1});
  for (auto& m : layout_.extra) table_.add(m);
}

HRESULT TModelCollection::GetIDsOfNames(const std::string& name, DispId* id) { return table_.find(name, id); }

HRESULT TModelCollection::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

void TModelCollection::Refresh() {
  models_.clear();
  items_.clear();
  const std::int32_t n = layout_.size();
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<IUnknown> model = layout_.model(i);
    if (!model) continue;
    items_.push_back(layout_.wrap(model, static_cast<std::int32_t>(models_.size())));
    models_.push_back(std::move(model));
  }
}

void TModelCollection::Sync() {
  const std::int32_t n = layout_.size();
  if (static_cast<std::size_t>(n) != models_.size()) return Refresh();
  for (std::int32_t i = 0; i < n; ++i)
    if (layout_.model(i).get() != models_[static_cast<std::size_t>(i)].get()) return Refresh();
}

ComPtr<IDispatch> TModelCollection::Item(std::int32_t index) {
  Sync();
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

ComPtr<IDispatch> TModelCollection::ItemByID(const std::string& id) {
  Sync();
  for (std::size_t i = 0; i < models_.size(); ++i)
    if (layout_.id(models_[i].get()) == id) return items_[i];
  return nullptr;
}

ComPtr<TModelCollection> MakeAccounts(dravel::ComPtr<dravel::IAccountContainer> accounts, const TTradingLinks* links) {
  TModelCollection::TLayout layout;
  layout.name = "Accounts";
  layout.items = 1, layout.itemById = 2, layout.count = 3;
  layout.size = [accounts] {
    std::int32_t n = 0;
    if (accounts) accounts->get_AcountCount(&n);
    return n;
  };
  layout.model = [accounts](std::int32_t i) {
    ComPtr<IAccountModel> m;
    accounts->get_Accounts(i, &m);
    return ComPtr<IUnknown>(static_cast<IUnknown*>(m.get()));
  };
  layout.id = [](IUnknown* m) {
    ComString n;
    static_cast<IAccountModel*>(m)->get_sacct_n(&n);
    return n.str();
  };
  layout.wrap = [links](ComPtr<IUnknown> model, std::int32_t index) {
    ComPtr<IAccountModel> a(static_cast<IAccountModel*>(model.get()));
    auto item = make<TModelItem>(model);
    TReader<IAccountModel> r{a};
    item->Add(Constant(1, "Index", Variant(index)));
    item->Add(r.Get<ComString>(2, "ID", &IAccountModel::get_sacct_n));
    item->Add(r.Get<std::int32_t>(3, "Status", &IAccountModel::get_Status));
    item->Add(Query(4, "GetClosedPositions", "Account.GetClosedPositions", links, TextOf(a, &IAccountModel::get_sacct_n)));
    item->Add(r.Get<double>(45, "Balance", &IAccountModel::get_Balance));
    item->Add(r.Get<ComString>(46, "Owner", &IAccountModel::get_Owner));
    item->Add(r.Get<ComString>(47, "OwnerID", &IAccountModel::get_OwnerId));
    item->Add(r.Get<ComString>(48, "Trader", &IAccountModel::get_Trader));
    item->Add(r.Get<double>(49, "UsedMargin", &IAccountModel::get_used_mrgn));
    item->Add(r.Get<double>(50, "UsableMargin", &IAccountModel::get_UsableMargin));
    item->Add(r.Get<double>(51, "NetPL", &IAccountModel::get_NetPL));
    item->Add(r.Get<double>(52, "DefaultAmount", &IAccountModel::get_DefaultAmount));
    item->Add(r.Get<std::int32_t>(53, "Group", &IAccountModel::get_Group));
    item->Add(r.Get<ComString>(54, "Currency", &IAccountModel::get_Currency));
    item->Add(r.Get<double>(55, "Premium", &IAccountModel::get_Premium));
    item->Add(r.Get<double>(56, "Commision", &IAccountModel::get_Commision));
    item->Add(r.Get<double>(57, "Equity", &IAccountModel::get_Equity));
    item->Add(r.Get<double>(58, "OpenTrade", &IAccountModel::get_OpenTrade));
    return ComPtr<IDispatch>(static_cast<IDispatch*>(item.get()));
  };
  return make<TModelCollection>(std::move(layout));
}

ComPtr<TModelCollection> MakePositions(dravel::ComPtr<dravel::IOpenPositionContainer> positions, const TTradingLinks* links) {
  TModelCollection::TLayout layout;
  layout.name = "Positions";
  layout.items = 1, layout.count = 3, layout.itemById = 4;
  layout.size = [positions] {
    std::int32_t n = 0;
    if (positions) positions->get_OpenPositionCount(&n);
    return n;
  };
  layout.model = [positions](std::int32_t i) {
    ComPtr<IOpenPositionModel> m;
    positions->get_OpenPositions(i, &m);
    return ComPtr<IUnknown>(static_cast<IUnknown*>(m.get()));
  };
  layout.id = [](IUnknown* m) {
    ComString n;
    static_cast<IOpenPositionModel*>(m)->get_strade_n(&n);
    return n.str();
  };
  layout.wrap = [links](ComPtr<IUnknown> model, std::int32_t index) {
    ComPtr<IOpenPositionModel> p(static_cast<IOpenPositionModel*>(model.get()));
    auto item = make<TModelItem>(model);
    TReader<IOpenPositionModel> r{p};
    // The actions name the position by its trade id, the identifier the Send... members look up
    // (`ID` is the trade number, which can differ).
    auto id = TextOf(p, &IOpenPositionModel::get_strade_id);
    item->Add(Constant(1, "Index", Variant(index)));
    item->Add(Action(2, "Close", "Position.Close", links, id));
    item->Add(r.Get<ComString>(3, "ID", &IOpenPositionModel::get_strade_n));
    item->Add(Action(4, "CreateStopOrder", "Position.CreateStopOrder", links, id));
    item->Add(Action(5, "CreateLimitOrder", "Position.CreateLimitOrder", links, id));
    item->Add(Action(6, "CreateHedge", "Position.CreateHedge", links, id));
    item->Add(Link(48, "Account", links, true, TextOf(p, &IOpenPositionModel::get_sAcctN)));
    item->Add(Link(50, "Instrument", links, false, TextOf(p, &IOpenPositionModel::get_InstrumentId)));
    item->Add(r.Get<double>(51, "Amount", &IOpenPositionModel::get_LotSize));
    item->Add(r.Get<bool>(52, "BuySell", &IOpenPositionModel::get_BuySell));
    item->Add(r.Get<double>(53, "OpenRate", &IOpenPositionModel::get_OpenRate));
    item->Add(r.Get<double>(54, "CloseRate", &IOpenPositionModel::get_CloseRate));
    item->Add(r.Get<double>(57, "PL", &IOpenPositionModel::get_pl));
    item->Add(r.Get<double>(58, "GrossPL", &IOpenPositionModel::get_GrossPL));
    item->Add(r.Get<double>(59, "Commision", &IOpenPositionModel::get_Commision));
    item->Add(r.Get<double>(60, "Interest", &IOpenPositionModel::get_Interest));
    item->Add(r.Get<double>(61, "NetPL", &IOpenPositionModel::get_NetPL));
    item->Add(r.Get<Date>(62, "Time", &IOpenPositionModel::get_Time));
    item->Add(Attached(63, "StopOrder", p, &IOpenPositionModel::get_StopOrder, links));
    item->Add(Attached(64, "LimitOrder", p, &IOpenPositionModel::get_LimitOrder, links));
    return ComPtr<IDispatch>(static_cast<IDispatch*>(item.get()));
  };
  layout.extra.push_back(Query(2, "GetClosed", "Positions.GetClosed", links, [] { return std::string(); }));
  return make<TModelCollection>(std::move(layout));
}

ComPtr<TModelCollection> MakeOrders(dravel::ComPtr<dravel::IOrderListContainer> orders, const TTradingLinks* links) {
  TModelCollection::TLayout layout;
  layout.name = "Orders";
  layout.items = 2, layout.count = 4, layout.itemById = 5;
  layout.size = [orders] {
    std::int32_t n = 0;
    if (orders) orders->get_Count(&n);
    return n;
  };
  layout.model = [orders](std::int32_t i) {
    ComPtr<IOrderListModel> m;
    orders->get_Orders(i, &m);
    return ComPtr<IUnknown>(static_cast<IUnknown*>(m.get()));
  };
  layout.id = [](IUnknown* m) {
    ComString n;
    static_cast<IOrderListModel*>(m)->get_Id(&n);
    return n.str();
  };
  layout.wrap = [links](ComPtr<IUnknown> model, std::int32_t index) {
    return WrapConditional(ComPtr<IOrderListModel>(static_cast<IOrderListModel*>(model.get())), links, true, index);
  };
  layout.extra.push_back(Action(1, "CreateOrder", "Orders.CreateOrder", links, [] { return std::string(); }));
  layout.extra.push_back(Action(3, "CreateOrderWithSL", "Orders.CreateOrderWithSL", links, [] { return std::string(); }));
  return make<TModelCollection>(std::move(layout));
}

}  // namespace kestrix
