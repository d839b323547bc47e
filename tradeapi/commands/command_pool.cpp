// The command pool (see command_pool.h).
#include "tradeapi/commands/command_pool.h"

#include <algorithm>

namespace kestrix {

// Keeps sent commands alive and limits how many are open at once. AddAndSend drops the finished
// ones, pumps the loop while the pool is full, then numbers, delays, stores and sends the new
// command. RunSync adds a wait that pumps the same loop, so replies and timers are handled
// meanwhile.
void TCommandPool::FreeFinished() {
  std::erase_if(commands_, [](const auto& c) { return c->Done(); });
}

std::size_t TCommandPool::Unfinished() const {
  return static_cast<std::size_t>(
      std::count_if(commands_.begin(), commands_.end(), [](const auto& c) { return !c->Done(); }));
}

std::int32_t TCommandPool::AddAndSend(const std::shared_ptr<TSCommand>& command) {
  FreeFinished();
  // The bound: wait for a slot; every command ends by its reply or its time-out.
  while (Unfinished() >= kMaxUnfinished && !cancelling_) {
    loop_.pump(std::chrono::milliseconds(100));
    FreeFinished();
  }
  // Set before Send, because the command's log lines carry this number.
  command->SetNumber(next_--);
  // Finished commands are already gone, so the size counts open ones: with 63 the delay is 10 * 63
  // - 50 = 580 ms.
  if (commands_.size() > 5)
    command->SetDelay(static_cast<std::uint16_t>(10 * commands_.size() - 50));
  commands_.push_back(command);
  command->Send(gate_);
  return command->Number();
}

std::int32_t TCommandPool::RunAsync(const std::shared_ptr<TSCommand>& command) {
  try {
    return AddAndSend(command);
  } catch (const std::exception&) {
    return UNKNOWN_ERROR;
  }
}

void TCommandPool::Wait(const std::shared_ptr<TSCommand>& command) {
  while (!command->Done() && !cancelling_) loop_.pump(std::chrono::milliseconds(100));
}

ERRORS TCommandPool::RunSync(const std::shared_ptr<TSCommand>& command) {
  try {
    AddAndSend(command);
    Wait(command);
    // Wait can also end through cancelling_, and Result would throw on an unfinished command.
    return command->Done() ? command->Result() : UNKNOWN_ERROR;
  } catch (const std::exception&) {
    return UNKNOWN_ERROR;
  }
}

void TCommandPool::CancelAll() {
  cancelling_ = true;
  std::vector<std::shared_ptr<TSCommand>> all;
  all.swap(commands_);
  for (auto& c : all) c->Cancel();
  all.clear();
  next_ = kFirstNumber;
  cancelling_ = false;
}

}  // namespace kestrix
