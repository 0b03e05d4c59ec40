#include "src/platform/dialogs.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane::platform;

int g_boxes = 0;

TEST(Dialogs, HostAnswersNoFileAndReplacementsApply) {
    OpenFileRequest request;
    request.title = "Pick";
    request.filters = {{"All Files", "*.*"}};
    EXPECT_EQ(open_file_dialog(request), "");
    message_box("caption", "text", MessageIcon::kError);  // shows nothing, returns

    static constexpr Dialogs kFake{
        [](const OpenFileRequest& r) { return r.title + ".bin"; },
        [](const std::string&, const std::string&, MessageIcon) { ++g_boxes; },
    };
    set_dialogs(&kFake);
    EXPECT_EQ(open_file_dialog(request), "Pick.bin");
    message_box("c", "t", MessageIcon::kWarning);
    EXPECT_EQ(g_boxes, 1);
    set_dialogs(nullptr);
    EXPECT_EQ(open_file_dialog(request), "");
}

}  // namespace
