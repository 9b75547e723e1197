#include "platform/glib/GLibWorker.h"

#include <glib.h>

namespace nelvo {

GLibWorker::GLibWorker() : loop_(g_main_loop_new(nullptr, FALSE)) {
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

GLibWorker::~GLibWorker() {
    run([this] { g_main_loop_quit(loop_); });
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
}

void GLibWorker::run(std::function<void()> job) {
    {
        // The jobs pass through a queue of their own (GLib's locks are not ones the thread
        // sanitizer can see); a source on the context wakes the worker for them.
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // A source of its own rather than g_main_context_invoke, which would run the job on the
    // calling thread whenever that thread could take the context.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer self) -> gboolean {
            static_cast<GLibWorker*>(self)->runNext();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void GLibWorker::runNext() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
}

}  // namespace nelvo
