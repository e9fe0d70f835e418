// One program's machine on fakes, the base of every form test: the fake
// platform (files, the one clock, registry, processes, resources, version
// resources, taskbar, HTTP, window system) and the application object on its
// window system.
#pragma once

#include "fake/FakePlatform.h"
#include "ui/Application.h"

namespace lumo::testing {

struct FakeProgram {
  fake::FakePlatform platform;
  ui::Application app{platform.windows};
};

}  // namespace lumo::testing
