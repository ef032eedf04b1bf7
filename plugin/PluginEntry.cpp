// The library's identity and its factory: what a host sees before it creates an instance.
#include <new>

#include "effects/IMAG_TesseraMosaic.h"
#include "kit/FFGLPluginInfo.h"

namespace {

FFResult CreateTesseraMosaic(CFFGLPlugin** instance) {
  if (!instance) return FF_FAIL;
  *instance = new (std::nothrow) IMAG_TesseraMosaic;
  return *instance ? FF_SUCCESS : FF_FAIL;
}

const CFFGLPluginInfo pluginInfo(CreateTesseraMosaic, "QK7R", "Zel TesseraMosai",
                                 /*apiMajor=*/2, /*apiMinor=*/1, /*pluginMajor=*/1,
                                 /*pluginMinor=*/0, FF_EFFECT, /*description=*/"",
                                 /*about=*/"");

}  // namespace
