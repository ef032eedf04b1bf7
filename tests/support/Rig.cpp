// The frame-by-frame fixture: one instance, its host side and the host clock.
#include "tests/support/Rig.h"

namespace testgpu {

// The settings go in last because Apply works through the instance. A constructor cannot use
// GoogleTest's ASSERT macros, so an instance that is not ready is recorded as a failure and
// construction goes on.
Rig::Rig(int viewportWidth, int viewportHeight, int hostWidth, int hostHeight,
         const Settings& settings)
    : kitWidth(viewportWidth), kitHeight(viewportHeight) {
  Context();
  host = std::make_unique<HostSide>(hostWidth, hostHeight);
  instance = std::make_unique<Instance>(static_cast<GLuint>(viewportWidth),
                                        static_cast<GLuint>(viewportHeight));
  EXPECT_TRUE(instance->Ready());
  Apply(settings);
}

void Rig::Apply(const Settings& settings) {
  for (const Setting& s : settings) instance->Set(s.name, s.value);
}

void Rig::Resize(int viewportWidth, int viewportHeight) {
  // Remembered because Reinitialise passes the latest viewport size again.
  kitWidth = viewportWidth;
  kitHeight = viewportHeight;
  instance->Resize(static_cast<GLuint>(viewportWidth), static_cast<GLuint>(viewportHeight));
}

void Rig::Reinitialise() {
  instance->Reinitialise(static_cast<GLuint>(kitWidth), static_cast<GLuint>(kitHeight));
  EXPECT_TRUE(instance->Ready());
}

void Rig::SetTime(double seconds) {
  time = seconds;
  instance->SetTime(time);
}

void Rig::Advance(double step) {
  SetTime(time + step);
}

FFResult Rig::Process() {
  // Counts every call, whatever it returns, so that Frame knows whether a previous frame exists.
  // Frames without input are not counted.
  ++frames;
  return instance->Process(*host);
}

FFResult Rig::ProcessWithoutInput() {
  ProcessOpenGLStruct record{0, nullptr, host->Frame().Fbo()};
  return instance->ProcessRecord(*host, record);
}

void Rig::Frame(double step) {
  // The first frame sends the clock as it stands, 10 s by default, and the next one 10 s plus the
  // step. After FrameAt(12.0) it continues from 12 s.
  if (frames > 0) {
    Advance(step);
  } else {
    SetTime(time);
  }
  ASSERT_EQ(Process(), FF_SUCCESS);
}

Image Rig::FrameAt(double seconds) {
  SetTime(seconds);
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void; the image is read
  // even after a failed frame.
  EXPECT_EQ(Process(), FF_SUCCESS);
  return ReadImage();
}

}  // namespace testgpu
