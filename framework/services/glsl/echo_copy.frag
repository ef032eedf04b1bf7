#version 410 core
// Captures the visible picture of the frame's input into an echo slot: the whole slot spans
// the picture, however much larger the input texture is allocated.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
void main()
{
  fragColor = texture( inputTexture, fxInputCoord( inputTexture, maxUV, uv ) );
}
