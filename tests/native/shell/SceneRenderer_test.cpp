// The window draws in software only where OpenGL itself is a software
// rasterizer: a graphics card's renderer, whatever its driver names, keeps
// the OpenGL path.
#include "shell/window/SceneRenderer.h"

#include <gtest/gtest.h>

namespace {

TEST(SceneRenderer, RecognisesTheSoftwareRasterizersAndNoGraphicsCard)
{
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        // A card driven through LLVM is still a card.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
}

} // namespace
