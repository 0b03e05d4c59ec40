// The launch-preparation object of the window loop, as the page frame sees
// it: whether a launch job is running.
#pragma once

struct LauncherModPreparation {
    bool running = false;
};

// Set by the window loop while it runs; null otherwise.
extern LauncherModPreparation* s_launch_commit;
