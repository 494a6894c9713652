#pragma once
// What the launcher and the program it starts agree on.
#include <string>

namespace halvo_pos::update::launch {

// The program ends with this code to be started again (from "current").
constexpr int kRestartExit = 75;
constexpr const char* kRootEnv = "HALVO_LAUNCHER_ROOT";
constexpr const char* kHealthEnv = "HALVO_LAUNCHER_HEALTH_FD";

// The launcher's install root, or "" when not started by the launcher.
std::string install_root();

// Takes the health pipe out of the environment so no child inherits it.
void adopt_health_pipe();
// Tells the launcher the window has shown its page; once.
void report_healthy();

}  // namespace halvo_pos::update::launch
