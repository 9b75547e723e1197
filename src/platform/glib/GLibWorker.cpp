#include "platform/glib/GLibWorker.h"

#include <glib.h>

namespace nelvo {
namespace {

using Job = std::function<void()>;

gboolean runJob(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data) {
    delete static_cast<Job*>(data);
}

}  // namespace

GLibWorker::GLibWorker() : loop_(g_main_loop_new(nullptr, FALSE)) {
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

GLibWorker::~GLibWorker() {
    stopping_ = true;
    run([this] { g_main_loop_quit(loop_); });
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
}

void GLibWorker::run(std::function<void()> job) {
    // A source of its own rather than g_main_context_invoke, which would run the job on the
    // calling thread whenever that thread could take the context.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runJob, new Job(std::move(job)), deleteJob);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace nelvo
