#pragma once

// The page bridge, assembled in one place from the application context: the access tables,
// the worker pools, the bridge with its plug-ins, and the page scripts with the invoke key.
// The program, the bridge test host, the benchmarks, the fuzz targets and the tests all build
// it here, so none of them can wire it differently.
//
// Threading: built and destroyed on one thread (the program's UI thread). Its parts say which
// thread may call them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/access/tables.hpp"
#include "core/base/result.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/scripts.hpp"
#include "core/bridge/worker_pool.hpp"
#include "core/config/app_context.hpp"
#include "core/notification/toast.hpp"
#include "core/notification/toast_queue.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

struct BridgeInputs {
  std::string invoke_key;
  std::shared_ptr<const config::AppContext> context;
  platform::ScriptPlatform script_platform;
  // Shows the notification plug-in's toasts, on the toast thread; null drops them.
  std::shared_ptr<platform::ToastPresenter> toasts;
  // The executable's path, asked once by the first notification that needs it.
  std::function<Result<std::string>()> executable_path;
  // The loop whose thread delivers bridge requests; null where there is none (see Bridge).
  platform::EventLoop* ui_loop = nullptr;
  // Threads for asynchronous commands; 0 runs every command on the caller.
  std::size_t command_threads = 2;
  // Off only for tests of the bridge without any plug-in of the application.
  bool notification_plugin = true;
  // The toast thread's queue bound and exit wait.
  notification::ToastQueueLimits toast_limits{};
};

class BridgeAssembly {
 public:
  explicit BridgeAssembly(BridgeInputs inputs);
  // Lets commands already handed to the workers finish, so that nothing they hold is released
  // on a worker after the assembly is gone; then gives the toast thread its bounded exit wait
  // (see ToastQueue).
  ~BridgeAssembly();
  BridgeAssembly(const BridgeAssembly&) = delete;
  BridgeAssembly& operator=(const BridgeAssembly&) = delete;

  bridge::Bridge& bridge() { return *bridge_; }
  const bridge::PageScripts& page_scripts() const { return page_scripts_; }
  const access::AccessTables& access_tables() const { return *access_tables_; }
  // Null when commands run on the caller.
  const std::shared_ptr<bridge::WorkerPool>& command_workers() const { return command_workers_; }

  // Blocks until every command and every toast handed over so far is done (tests, benchmarks).
  void wait_idle();

 private:
  std::shared_ptr<const access::AccessTables> access_tables_;
  bridge::PageScripts page_scripts_;
  std::shared_ptr<bridge::WorkerPool> command_workers_;
  // Apart from the command threads, so that a slow toast never holds up an answer to the page.
  std::shared_ptr<notification::ToastQueue> toasts_;
  std::unique_ptr<bridge::Bridge> bridge_;
};

}  // namespace tavrolinde::shell
