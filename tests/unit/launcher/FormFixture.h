// A launcher form on the fake platform, with the log read back as messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeProgram.h"
#include "LogFixture.h"
#include "TestFiles.h"
#include "launcher/LUMOMain.h"

namespace lumo::testing {

// A picture of the skin (launcher/resources/art/`file`), read whole.
inline std::string Artwork(const std::string& file) {
  return ReadFileBytes(SourcePath("launcher/resources/art/" + file));
}

class FormFixture : public ::testing::Test, public FakeProgram {
 protected:
  // The fake clock's local time (2019-09-11 14:03:07) as a file time.
  static constexpr uint64_t kNowFileTime = 132126841870000000ull;
  static constexpr uint64_t kTicksPerDay = 864000000000ull;
  const std::string kLog = "C:\\LUMO\\LUMOLog\\20190911_lumo.txt";

  std::unique_ptr<TfmLUMOMain> Start() {
    app.MainFormOnTaskBar = true;
    auto form = std::make_unique<TfmLUMOMain>(app, platform);
    form->FormCreate();
    return form;
  }

  // A click with the pointer at a point of the panel, then the posted messages.
  void Click(TfmLUMOMain& form, ui::Point at) {
    ui::WindowListener& window = *platform.windows.ListenerOf(form.Handle());
    window.OnMouseMove(at);
    window.OnMouseDown(at);
    window.OnMouseUp(at);
    platform.windows.ProcessMessages();
  }

  // The log's messages, without the time stamps.
  std::vector<std::string> Messages() { return LogMessages(platform.files, kLog); }
  // The messages written from `from` on.
  std::vector<std::string> MessagesSince(size_t from) {
    auto all = Messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

}  // namespace lumo::testing
