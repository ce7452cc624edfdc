// The editor's tests measure and shape text in the program's own fonts
// (its CJK face and colour emoji among them), not in whatever the machine
// has installed.

#include "core/fonts.h"

#include <gtest/gtest.h>

namespace shipped_fonts_environment {

class ShippedFonts : public ::testing::Environment
{
public:
    void SetUp() override { load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR)); }
    void TearDown() override { free_shipped_fonts(); }
};

[[maybe_unused]] ::testing::Environment *const g_shipped_fonts = ::testing::AddGlobalTestEnvironment(new ShippedFonts);

} // namespace shipped_fonts_environment
