// The main window's receiver, sender and AmiBroker link (see install_amibroker.h).
#include "outputs/ui/install_amibroker.h"

#include "app/commons.h"
#include "app/ui/frm_core.h"
#include "outputs/amibroker/amibroker_client.h"
#include "outputs/ui/frm_client_amibroker.h"
#include "outputs/ui/frm_output.h"

namespace qavix {
namespace {

// Builds the AmiBroker parts on the tick path and wires them both ways: received text goes through
// the main window's commands, and the link reports its clients and changes to the Output screen.
// The handlers hold plain references and pointers to the page, the screen, the main window and the
// tick path, so these must still exist whenever a handler runs.
constexpr int kAmiBrokerEntry = 4;  // position of AmiBroker in the Output screen's client selector

struct TAmiBrokerParts : TAmiBrokerClient {
  TAmiBrokerParts(TTickPath& path, TFrmCore& core)
      : TAmiBrokerClient(path, path.Registry(), path.Database()), core(core) {}
  // Runs before the base's members are destroyed, so the main window lets go of the link while it
  // still exists.
  ~TAmiBrokerParts() { core.SetCommandTarget(nullptr); }
  TFrmCore& core;
};

}  // namespace

std::shared_ptr<void> InstallAmiBroker(TGlobal& global, TFrmCore& core, TTickPath& path,
                                       TFrmOutput& page, TOutputTargets& targets) {
  auto parts = std::make_shared<TAmiBrokerParts>(path, core);
  if (parts->InterAppReceiver1.GetHandle() == 0) {
    global.Commons().LogError("FrmCore", "InterAppReceiver1", parts->InterAppReceiver1.Error(), 1);
  }
  auto* screen = new TFrmClient_AmiBroker(global, parts->Link, parts->InterAppReceiver1);
  page.AddClientScreen(kAmiBrokerEntry, screen);
  parts->Link.OnClient = [&page](const std::string& entry, bool added) {
    added ? page.AddClient(entry) : page.RemoveClient(entry);
  };
  parts->Link.OnChanged = [screen] { screen->Refresh(); };
  core.SetCommandTarget(&parts->Link);
  parts->InterAppReceiver1.OnReceiveString = [&core, &path](TInterAppReceiver&, Handle,
                                                            const std::string& text) {
    if (core.ReceiveCommand(text) == CommandOutcome::kUnknown && path.TraceEnabled())
      path.Trace("InterAppReceiver1: not a command: " + text);
  };
  targets.AmiBroker = &parts->Link;
  // Other programs hear of the receiver once the start is over.
  std::weak_ptr<TAmiBrokerParts> weak = parts;
  // The posted call holds a weak reference: if the parts are gone by then it does nothing, and it
  // does not keep them alive.
  path.Loop().post([weak] {
    if (auto p = weak.lock()) p->InterAppReceiver1.Loaded();
  });
  // The shared_ptr<void> keeps the deleter made for the parts, so dropping it still runs
  // ~TAmiBrokerParts.
  return parts;
}

}  // namespace qavix
