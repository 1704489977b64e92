// TIFF layouts whose strips and tiles do not line up with the image: tiles
// cut by the right and bottom edges, tiles taller or wider than the whole
// image, planar tiles, strips that claim more rows than the image has. The
// reader must give exactly the pixels written, whether rows are asked for
// one by one or all at once.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;
namespace imageio = tintara::imageio;

struct Layout {
    const char *name;
    std::uint32_t width, height, bits, channels;
    std::uint16_t compression;
    bool planar;
    bool tiled;
    std::uint32_t tileWidth, tileLength; // or rows per strip
};

const Layout kLayouts[] = {
    {"edge_tiles", 37, 21, 16, 3, COMPRESSION_NONE, false, true, 16, 16},
    {"edge_tiles_planar_deflate", 37, 21, 16, 4, COMPRESSION_ADOBE_DEFLATE, true, true, 16, 16},
    {"tiles_taller_than_image", 37, 21, 16, 3, COMPRESSION_ADOBE_DEFLATE, false, true, 16, 64},
    {"tiles_taller_than_image_uncompressed", 37, 21, 8, 3, COMPRESSION_NONE, false, true, 16, 64},
    {"tiles_wider_than_image_planar_lzw", 37, 21, 8, 3, COMPRESSION_LZW, true, true, 64, 16},
    {"one_tile_larger_both_ways", 37, 21, 16, 3, COMPRESSION_NONE, false, true, 48, 48},
    {"honest_padding_of_a_tiny_image", 5, 3, 16, 4, COMPRESSION_PACKBITS, false, true, 256, 256},
    {"strip_taller_than_image", 37, 21, 16, 3, COMPRESSION_LZW, false, false, 0, 1000},
    {"strip_taller_than_image_planar", 37, 21, 8, 3, COMPRESSION_NONE, true, false, 0, 1000},
};

void PrintTo(const Layout &c, std::ostream *os) { *os << c.name; }

class TiffLayoutRead : public ::testing::TestWithParam<Layout> {};

TEST_P(TiffLayoutRead, GivesThePixelsWritten) {
    const Layout &c = GetParam();
    ScratchDir dir;
    const Image image = RandomImage(c.width, c.height, c.bits, c.channels, 11);
    TiffLayout layout;
    layout.compression = c.compression;
    layout.planar = c.planar;
    layout.tiled = c.tiled;
    if (c.tiled) {
        layout.tileWidth = c.tileWidth;
        layout.tileLength = c.tileLength;
    } else {
        layout.rowsPerStrip = c.tileLength;
    }
    if (c.channels == 4)
        layout.extraKinds = {EXTRASAMPLE_UNASSALPHA};
    const std::string path = dir.Path("layout.tif");
    WriteTiffDirect(path, image, layout);

    Image whole;
    std::string error;
    ASSERT_TRUE(imageio::ReadTiffImage(path, whole, error)) << error;
    EXPECT_EQ(whole.info.width, c.width);
    EXPECT_EQ(whole.info.height, c.height);
    EXPECT_TRUE(whole.pixels == image.pixels);

    std::unique_ptr<imageio::ImageReader> reader = imageio::OpenTiffReader(path, error);
    ASSERT_TRUE(reader) << error;
    const std::size_t rowBytes = reader->Info().RowBytes();
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < c.height; ++y) {
        ASSERT_TRUE(reader->ReadRows(row.data(), 1, error)) << "row " << y << ": " << error;
        ASSERT_EQ(std::memcmp(row.data(), image.pixels.data() + y * rowBytes, rowBytes), 0) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayoutRead, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &param) { return param.param.name; });

} // namespace
