#include <gtest/gtest.h>

#include <cstdlib>

#include "host/app/message_box.h"

namespace {

// With dialogs switched off the box goes to standard error and never waits.
TEST(MessageBox, FallsBackToStandardErrorWhenDialogsAreOff) {
  setenv("HALVEX_NO_DIALOGS", "1", 1);
  testing::internal::CaptureStderr();
  halvex_message_box("Wrong ROM", "This is another dump.\n\nPlease select the correct ROM file.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Wrong ROM] This is another dump.\n\nPlease select the correct ROM file.\n");
}

}  // namespace
