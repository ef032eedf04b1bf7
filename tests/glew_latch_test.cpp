// The GL entry points are loaded once per process, at the first instantiation: when that
// fails (here: no context current), every later instantiation fails too, without retrying.
// This needs a fresh process, hence a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/host/HostGLContext.h"
#include "tools/host/PluginLibrary.h"

namespace {

TEST(EntryPointLoadingTest, AFailedFirstLoadFailsEveryLaterInstantiation) {
  tessera::hostkit::PluginLibrary plugin;
  const char* path = std::getenv("TESSERA_PLUGIN");
  ASSERT_TRUE(plugin.Load(path ? path : tessera::hostkit::DefaultPluginPath())) << plugin.Error();
  const FFGLViewportStruct viewport{0, 0, 64, 64};

  tessera::hostkit::HostGLContext::ReleaseCurrent();
  EXPECT_EQ(plugin.Instantiate(viewport), nullptr);

  tessera::hostkit::HostGLContext context;
  ASSERT_TRUE(context.Create()) << context.Error();
  EXPECT_EQ(plugin.Instantiate(viewport), nullptr);
  // Metadata still answers: only GL instantiation is refused.
  EXPECT_EQ(plugin.NumParams(), 30u);
  plugin.Deinitialise();
}

}  // namespace
