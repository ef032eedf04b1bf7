#version 410 core
// Copies the internal-resolution picture over the host's viewport; the source's linear
// filtering does the upscaling.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main()
{
  fragColor = texture( src, uv );
}
