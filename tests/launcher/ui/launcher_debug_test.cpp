// The scripted driver against a bare model. The driver's state is loaded once
// per process, so each script runs in a child: it steps the driver a given
// number of frames and prints, per frame, what the model and SDL's event
// queue show; the parent checks that trace and the driver's own lines.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/ui/launcher_debug.h"
#include "src/runtime/mods/mod_provider.h"
#include "tests/support/test_support.h"

namespace {

int debug_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    if (index != 2) return 0;
    std::snprintf(out->id, sizeof out->id, "hat");
    std::snprintf(out->package_id, sizeof out->package_id, "pack");
    return 1;
}
int debug_import(void*, const char*, const char*, const char*, const char*, const char*, int (*)(void*, float, const char*),
                 void*, char*, int) {
    return 1;
}

// One line per SDL event the frame pushed.
std::string debug_drain_events() {
    std::string out;
    SDL_Event e;
    char line[160];
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            std::snprintf(line, sizeof line, " key%s:%d/%d", e.type == SDL_KEYDOWN ? "down" : "up", e.key.keysym.sym,
                          static_cast<int>(e.key.keysym.scancode));
            break;
        case SDL_TEXTINPUT: std::snprintf(line, sizeof line, " text:[%s]", e.text.text); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            std::snprintf(line, sizeof line, " pad%s:%d/%d", e.type == SDL_CONTROLLERBUTTONDOWN ? "down" : "up",
                          e.cbutton.which, e.cbutton.button);
            break;
        case SDL_CONTROLLERAXISMOTION:
            std::snprintf(line, sizeof line, " axis:%d/%d/%d", e.caxis.which, e.caxis.axis, e.caxis.value);
            break;
        case SDL_MOUSEMOTION: std::snprintf(line, sizeof line, " move:%d,%d", e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            std::snprintf(line, sizeof line, " %s:%d,%d/b%d/c%d", e.type == SDL_MOUSEBUTTONDOWN ? "press" : "release",
                          e.button.x, e.button.y, e.button.button, e.button.clicks);
            break;
        default: line[0] = '\0'; break;
        }
        out += line;
    }
    return out;
}

// The child: KV_DEBUG_STEPS frames; KV_DEBUG_BUSY_UNTIL keeps the setup job
// running until that frame, stepped as the window loop does (the pending
// variant) unless KV_DEBUG_MODEL_STEPS asks for steps with the model;
// KV_DEBUG_PROVIDER gives the model a mod provider.
TEST(LauncherDebugChild, StepsTheScript) {
    if (!kvtest::in_child()) GTEST_SKIP() << "run by LauncherDebug tests in a child";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof *model);
    RecompLauncherCModProvider provider{};
    provider.feature_get = debug_feature_get;
    provider.import_resource = debug_import;
    if (std::getenv("KV_DEBUG_PROVIDER") != nullptr) model->mod_provider = &provider;
    const int steps = std::atoi(std::getenv("KV_DEBUG_STEPS"));
    const char* busy = std::getenv("KV_DEBUG_BUSY_UNTIL");
    const int busy_until = busy != nullptr ? std::atoi(busy) : 0;
    LauncherPlatform platform{};

    launcher_debug_init();
    std::printf("active=%d\n", launcher_debug_active() ? 1 : 0);
    for (int frame = 1; frame <= steps; ++frame) {
        model->job_running = frame <= busy_until ? 1 : 0;
        int ended = 0;
        if (model->job_running != 0 && std::getenv("KV_DEBUG_MODEL_STEPS") == nullptr) {
            ended = launcher_debug_step_pending(&platform) ? 1 : 0;
        } else {
            launcher_debug_step(&platform, model.get());
        }
        std::printf("%d: view=%d action=%d player=%d mod=%d slot=%d ended=%d status=[%s]%s\n", frame, model->view,
                    model->action, model->config_player, model->mod_feature_index, model->capture_slot, ended,
                    model->mod_status_text, debug_drain_events().c_str());
    }
    SDL_Quit();
}

struct ScriptCase {
    const char* name;
    std::string script;
    int steps;
    int busy_until;
    bool provider;
    std::vector<std::string> out; // lines (or pieces of lines) of the trace
    std::vector<std::string> err; // the driver's own lines
    std::vector<std::string> not_err;
    bool model_steps = false;
};

kvtest::ChildResult run_script(const ScriptCase& c, bool unset = false) {
    std::map<std::string, std::string> env{{"KV_DEBUG_STEPS", std::to_string(c.steps)},
                                           {"KV_DEBUG_BUSY_UNTIL", std::to_string(c.busy_until)},
                                           {"SDL_VIDEODRIVER", "dummy"}};
    if (!unset) env["LNG_SCRIPT"] = c.script;
    if (c.provider) env["KV_DEBUG_PROVIDER"] = "1";
    if (c.model_steps) env["KV_DEBUG_MODEL_STEPS"] = "1";
    return kvtest::run_test_in_child("LauncherDebugChild.StepsTheScript", env);
}

void check_script(const ScriptCase& c, const kvtest::ChildResult& r) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    for (const std::string& piece : c.err) EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
    for (const std::string& piece : c.not_err) EXPECT_EQ(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
}

std::string repeat_commands(const char* command, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(command) + ";";
    return s;
}

TEST(LauncherDebug, LoadingKeepsTheScriptWithinItsLimits) {
    // 64 "player:1" and then a view switch that was cut away.
    const std::string seventy = repeat_commands("player:1", 64) + repeat_commands("view:settings", 6);
    // 2047 characters end inside the second command: "view:settings" is cut
    // to "view:sett", which is consumed silently, so the view stays at 0.
    const std::string long_script = "wait:0;" + std::string(2047 - 7 - 9, ' ') + "view:settings;quit";
    const ScriptCase cases[] = {
        {"empty", "", 2, 0, false, {"active=0", "2: view=0 action=0"}, {}, {"[dbg]"}},
        {"seventy commands keep 64", seventy, 66, 0, false,
         {"64: view=0 action=0 player=1", "65: view=0 action=2"},
         {"[dbg] script: 64 commands\n", "[dbg] script cut at 64 commands\n"}, {}},
        {"cut at 2047 characters", long_script, 4, 0, false, {"2: view=0 action=0", "3: view=0 action=2"},
         {"[dbg] script: 2 commands\n", "[dbg] script cut at 2047 characters\n"}, {}},
        {"leading blanks run quit", "   quit", 1, 0, false, {"1: view=0 action=2"}, {}, {"unknown"}},
        {"a trailing blank is an unknown command", "quit ;view:settings", 3, 0, false,
         {"1: view=0 action=0", "2: view=1 action=0", "3: view=1 action=2"}, {"[dbg] unknown command: quit \n"}, {}},
        {"separators and blanks only", ";; ;   ;;", 1, 0, false, {"active=0", "1: view=0 action=0"}, {}, {"[dbg]"}},
        {"blank pieces add nothing", ";;view:mods; ;;quit;", 2, 0, false, {"1: view=4 action=0", "2: view=4 action=2"},
         {"[dbg] script: 2 commands\n"}, {"cut at"}},
        {"the four-command script", "view:settings;wait:3;shot:x.png;quit", 7, 0, false,
         {"1: view=1 action=0", "2: view=1 action=0", "5: view=1 action=0", "6: view=1 action=0",
          "7: view=1 action=2"},
         {"[dbg] script: 4 commands\n"}, {"shot"}},
        {"a script without quit closes after its last command", "view:credits", 2, 0, false,
         {"1: view=6 action=0", "2: view=6 action=2"}, {}, {}},
    };
    for (const ScriptCase& c : cases) check_script(c, run_script(c));

    // Unset: nothing printed, nothing done.
    const ScriptCase unset{"unset", "", 2, 0, false, {"active=0", "2: view=0 action=0"}, {}, {"[dbg]"}};
    check_script(unset, run_script(unset, true));
}

TEST(LauncherDebug, CommandsActOnTheModelAndTheEventQueue) {
    const ScriptCase cases[] = {
        {"views", "view:nowhere;view:netplay_mode;view:lobby;view:assist_tools;view:controller", 5, 0, false,
         {"1: view=0 ", "2: view=8 ", "3: view=7 ", "4: view=5 ", "5: view=2 "}, {}, {"[dbg] unknown"}},
        {"player clamps", "player:12;player:-3;player:4", 3, 0, false,
         {"1: view=0 action=0 player=7", "2: view=0 action=0 player=0", "3: view=0 action=0 player=4"}, {}, {}},
        {"pad buttons and axes", "padbutton:32;padbutton:5;padaxis:6,0;padaxis:0,40000;padaxis:0,-32768;padaxis:1", 6,
         0, false,
         {"1: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n",
          "2: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[] paddown:42/5 padup:42/5\n",
          "3: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n",
          "4: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n", " axis:42/0/-32768\n",
          "6: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n"},
         {}, {}},
        {"keys", "key:escape;key:Return;key:NoSuchKey", 3, 0, false,
         {" keydown:27/41 keyup:27/41\n", " keydown:13/40 keyup:13/40\n", "3: view=0 action=0 player=0 mod=0 slot=0 "
                                                                          "ended=0 status=[]\n"},
         {"[dbg] unknown key: NoSuchKey\n"}, {}},
        {"click truncates toward zero", "click:10.9,20.2", 1, 0, false, {" move:10,20 press:10,20/b1/c1 release:10,20/b1/c1\n"},
         {}, {}},
        {"malformed size and click do nothing", "size:0x100;size:100x0;click:5;size:10", 4, 0, false,
         {"4: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n"}, {}, {"unknown"}},
        // 30 ASCII bytes then a 3-byte character: the character does not fit
        // the 31 bytes and is dropped whole, not cut.
        {"text cut on a character", "text:" + std::string(30, 'a') + "\xe2\x82\xac" + "b", 1, 0, false,
         {" text:[" + std::string(30, 'a') + "]\n"}, {}, {}},
        {"text that fits", "text:h\xc3\xa9llo", 1, 0, false, {" text:[h\xc3\xa9llo]\n"}, {}, {}},
        {"pad capture slot", "cappad:3,1;cappad:3;cappad:x", 3, 0, false,
         {"1: view=0 action=0 player=0 mod=0 slot=1", "2: view=0 action=0 player=0 mod=0 slot=0"}, {}, {}},
        {"mod selection has no range", "mod-select:9;mod-select:-1", 2, 0, false,
         {"1: view=0 action=0 player=0 mod=9", "2: view=0 action=0 player=0 mod=-1"}, {}, {}},
        {"resource import through the provider",
         "mod-select:2;resource-import:skin:/tmp/x.png;mod-select:1;resource-import:skin:/tmp/x.png", 2, 0, true,
         {"2: view=0 action=0 player=0 mod=2 slot=0 ended=0 status=[Select your game image before importing content.]"},
         {}, {}},
        {"resource import of a feature the provider lacks", "mod-select:1;resource-import:skin:/tmp/x.png", 2, 0, true,
         {"2: view=0 action=0 player=0 mod=1 slot=0 ended=0 status=[]"}, {}, {}},
        {"resource import without a provider or separator", "resource-import:skin:/tmp/x.png;resource-import:skin", 2,
         0, false, {"2: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]"}, {}, {"unknown"}},
        {"an unknown command goes on", "jump;view:mods", 2, 0, false, {"2: view=4 "}, {"[dbg] unknown command: jump\n"},
         {}},
    };
    for (const ScriptCase& c : cases) check_script(c, run_script(c));
}

TEST(LauncherDebug, WhileTheSetupJobRunsOnlyModelFreeCommandsRun) {
    // Frames 1-4 run with the setup job: the key and the wait run at once,
    // "wait-ready" and the view wait for the model; once it is free they run,
    // and the pending "quit" after them ends the script.
    const ScriptCase waiting{"wait-ready",
                             "key:a;wait:1;wait-ready;view:settings;key:b;quit",
                             9,
                             4,
                             false,
                             {"1: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[] keydown:97",
                              "2: view=0 action=0", "4: view=0 action=0 player=0 mod=0 slot=0 ended=0 status=[]\n",
                              "5: view=0 action=0", "6: view=1 action=0",
                              "7: view=1 action=0 player=0 mod=0 slot=0 ended=0 status=[] keydown:98",
                              "8: view=1 action=2"},
                             {},
                             {}};
    check_script(waiting, run_script(waiting));

    // Stepped with the model while the job runs, "wait-ready" is put back
    // each frame and the command after it waits too.
    const ScriptCase held{"wait-ready with the model", "wait-ready;view:settings", 4, 2, false,
                          {"2: view=0 action=0", "3: view=0 action=0", "4: view=1 action=0"}, {}, {}, true};
    check_script(held, run_script(held));

    // The pending variant skips a shot without a drawable and ends the script
    // with a true result (the loop's close-when-done or quit flag).
    const ScriptCase pending_quit{"pending quit", "shot:none.png;quit", 2, 2, false,
                                  {"1: view=0 action=0 player=0 mod=0 slot=0 ended=0",
                                   "2: view=0 action=0 player=0 mod=0 slot=0 ended=1"},
                                  {},
                                  {"shot"}};
    check_script(pending_quit, run_script(pending_quit));
}

} // namespace
