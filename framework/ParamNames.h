// Names of the framework's host parameters, and the groups hosts show parameters in. A name is
// also the GLSL uniform name, and the framework looks parameters up by it every frame.
#pragma once

namespace param {

constexpr const char* kMotionMode = "Motion_Mode";
constexpr const char* kMotion = "Motion";
constexpr const char* kMotionSens = "Motion_Sens";
constexpr const char* kMotionDecay = "Motion_Decay";
constexpr const char* kStudio3D = "Studio_3D";
constexpr const char* kDebris = "Debris";
constexpr const char* kCollide = "Collide";
constexpr const char* kGround = "Ground";
constexpr const char* kMaterial = "Material";
constexpr const char* kEdgeSmooth = "Edge_Smooth";
constexpr const char* kInertia = "Inertia";
constexpr const char* kScope = "Scope";
constexpr const char* kMaskSource = "Mask_Source";
constexpr const char* kLumaKey = "Luma_Key";
constexpr const char* kRenderScale = "Render_Scale";
constexpr const char* kCutOut = "Cut_Out";
constexpr const char* kShowMask = "Show_Mask";
constexpr const char* kDelay = "Delay";
// Not the framework's own: the relief lighting amount of an effect that finishes through the
// common library's vol3D; at 0 the main program can leave the lighting out.
constexpr const char* kVolume3D = "Volume_3D";

// The sections hosts that fold their parameter list show (the group text a host asks for),
// named as the README's parameter table names them. Every parameter belongs to one.
namespace group {
constexpr const char* kLook = "Look";
constexpr const char* kMotionReveal = "Motion reveal";
constexpr const char* k3D = "3D";
constexpr const char* kDebris = "Debris";
constexpr const char* kPerson = "Person";
constexpr const char* kOutput = "Output";
}  // namespace group

}  // namespace param
