#version 410 core
// Instanced debris render, last step: the layers the pieces were drawn into, composed over
// the effect picture into the host's framebuffer (no blending: written directly).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D frontTex;
uniform sampler2D backTex;
uniform sampler2D glowFrontTex;  // alpha: floor shadow
uniform sampler2D glowBackTex;

void main()
{
  vec4 glowFront = texture( glowFrontTex, uv );
  fragColor = debrisCompose( texture( fxTex, uv ), texture( frontTex, uv ), texture( backTex, uv ), glowFront.rgb,
                             texture( glowBackTex, uv ).rgb, glowFront.a );
}
