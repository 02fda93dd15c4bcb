// How the window draws the web view's frames. Without a usable graphics card
// (a virtual machine, a remote desktop) OpenGL is a software rasterizer and the
// web engine already draws its frames in memory; putting each one through
// OpenGL then costs the window's thread a texture upload, a draw and a read
// back, 25-50 ms a frame at 1440x900, while the page's calls wait. Qt Quick's
// software renderer copies the same image directly: under llvmpipe, 230 ms
// less from the page's navigation to its drawn folder list and 38 MB less
// memory. The choice must be made before the first web view exists.
#pragma once

#include <QByteArrayView>

/** Whether an OpenGL renderer's name is one of the software rasterizers. */
bool isSoftwareRasterizer(QByteArrayView glRenderer);

/** Draws with the software renderer when OpenGL is a software rasterizer; a renderer chosen in the environment stands. */
void chooseSceneRenderer();
