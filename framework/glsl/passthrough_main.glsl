
// Main program body until the effect's own program is assembled: the input, unchanged.
void main()
{
  fragColor = texture( inputTexture, i_uv );
}
