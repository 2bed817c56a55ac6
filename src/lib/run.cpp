/*
 * Starts the program: registers plugins and handlers on a webshell::Builder, builds the
 * application context on a separate thread with an 8 MiB stack, waits for that thread, then builds
 * the app from that context and runs its loop. The thread hands its result back through a
 * ContextJob on run's own stack, which run reads only after pthread_join has returned. Every
 * start-up failure ends the process through fail with status 101.
 */
#include "run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app_context.hpp"
#include "assets.hpp"
#include "command_router.hpp"
#include "setup_app.hpp"
#include "webshell/app.hpp"

namespace veltora {
namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  _exit(101);
}

struct ContextJob {
  webshell::AssetTable assets;
  // Left empty when run_context_builder throws, so run reports that the same way as a failed
  // result.
  std::optional<webshell::Result<webshell::Context>> result;
};

void* context_creation_thread(void* arg) noexcept {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "context-builder");
  try {
    job->result.emplace(run_context_builder(job->assets));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "context creation failed: %s\n", e.what());
  } catch (...) {
    std::fputs("context creation failed\n", stderr);
  }
  return nullptr;
}

}  // namespace

void run() {
  webshell::Builder builder;
  builder.plugin(webshell::global_shortcut_plugin());
  builder.plugin(webshell::opener_plugin());
  builder.setup(setup_app);
  builder.invoke_handler(command_router);
  builder.single_instance(on_second_start);

  ContextJob job{embedded_assets(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_creation_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    // The message is empty because the reason was printed just above.
    fail("");
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    fail("the generated application context failed during its creation\n");

  auto app = builder.build(std::move(job.result->value()));
  if (!app) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().message.c_str());
    fail("");
  }
  app->run();
}

}  // namespace veltora
