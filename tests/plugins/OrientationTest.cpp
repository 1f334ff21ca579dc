// JPEG pictures whose EXIF block says how the camera was held come out the way
// up the photographer saw them.
#include "Plugin.h"

namespace {

struct Case {
    int orientation;
    long width, height;
    Rgba q[4];  // the stored quadrants red, green / blue, white, as they show
};

const Case kCases[] = {
    {1, 64, 32, {kRed, kGreen, kBlue, kWhite}}, {2, 64, 32, {kGreen, kRed, kWhite, kBlue}},  // mirrored left to right
    {3, 64, 32, {kWhite, kBlue, kGreen, kRed}},                                              // turned half round
    {4, 64, 32, {kBlue, kWhite, kRed, kGreen}},                                              // mirrored top to bottom
    {5, 32, 64, {kRed, kBlue, kGreen, kWhite}},  // mirrored along the main diagonal
    {6, 32, 64, {kBlue, kRed, kWhite, kGreen}},  // turned a quarter clockwise
    {7, 32, 64, {kWhite, kGreen, kBlue, kRed}},  // mirrored along the other diagonal
    {8, 32, 64, {kGreen, kWhite, kRed, kBlue}},  // turned a quarter anticlockwise
};

}  // namespace

TEST(OrientationTest, EveryOrientationInBothByteOrders) {
    ASSERT_TRUE(Plugin::Get().dll);
    for (const char* base : {"quad.jpg", "quad-progressive.jpg", "cmyk.jpg"}) {
        for (bool little : {true, false}) {
            for (const Case& c : kCases) {
                SCOPED_TRACE(std::string(base) + (little ? " II " : " MM ") + std::to_string(c.orientation));
                const std::string jpeg = WithOrientation(Data(base), c.orientation, little);
                PictureInfo pi{};
                ASSERT_EQ(InfoOfMemory(jpeg, &pi), 0);
                EXPECT_EQ(pi.width, c.width);
                EXPECT_EQ(pi.height, c.height);
                const Decoded d = DecodeMemory(jpeg);
                ASSERT_EQ(d.result, 0);
                EXPECT_EQ(d.width(), c.width);
                EXPECT_EQ(d.height(), c.height);
                EXPECT_TRUE(Quadrants(d, c.q, 40));
            }
        }
    }
}

TEST(OrientationTest, AnOrientationOutOfRangeOrUnreadableLeavesThePictureAsStored) {
    ASSERT_TRUE(Plugin::Get().dll);
    const std::string quad = Data("quad.jpg");
    std::string past_end = WithOrientation(quad, 6, true);
    // The IFD offset points past the block.
    past_end[2 + 2 + 2 + 6 + 4] = '\x70';
    const std::string cases[] = {WithOrientation(quad, 0, true), WithOrientation(quad, 9, false),
                                 WithOrientation(quad, 0xffff, true), past_end};
    for (const std::string& jpeg : cases) {
        const Decoded d = DecodeMemory(jpeg);
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.width(), 64);
        EXPECT_TRUE(Quadrants(d, kCases[0].q, 24));
    }
}
