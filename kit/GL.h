// One place that pulls in the OpenGL declarations, so every file sees the same loader.
#pragma once

#include <GL/glew.h>
