#pragma once
#include <string>

namespace plumo {

// What the shell does on its way to the first window, kept off the path that
// delays it.

// Loads the window's icon sizes on a worker thread and gives them to every
// window once read.
void load_window_icons(const std::string& app_id);

// Without a GPU, asks the web process to paint on the CPU rather than through
// software GL. Call before GTK or WebKit start threads that read the environment.
void prefer_cpu_painting_without_gpu();

}  // namespace plumo
